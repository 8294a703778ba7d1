// SPDX-License-Identifier: GPL-3.0-or-later
#include "DialogSupport.h"

#include "ui/MessageBox.h"

#include <QFontDatabase>
#include <QWidget>

// Registers the two Tahoma faces with Qt, turns the recorded message boxes into strings a test can
// compare, and follows a window's focus chain to list its Tab stops.
bool LoadTahoma()
{
    const int regular = QFontDatabase::addApplicationFont(QStringLiteral("/usr/share/wine/fonts/tahoma.ttf"));
    QFontDatabase::addApplicationFont(QStringLiteral("/usr/share/wine/fonts/tahomabd.ttf"));
    return regular >= 0;
}

QStringList TakeBoxTexts()
{
    QStringList texts;
    for (const MessageBox::Shown &box : MessageBox::TakeShown())
        texts += box.caption + QStringLiteral(" | ") + box.text;
    return texts;
}

QList<QWidget *> TabChain(QWidget *first)
{
    QList<QWidget *> chain;
    QWidget *w = first;
    // The focus chain is a ring, so the walk normally ends on meeting first again; the limit of
    // 100 steps ends it if that never happens.
    for (int guard = 0; guard < 100; ++guard) {
        if ((w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && !w->focusProxy())
            chain.append(w);
        w = w->nextInFocusChain();
        if (w == first)
            break;
    }
    return chain;
}
