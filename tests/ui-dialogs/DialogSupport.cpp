// SPDX-License-Identifier: GPL-3.0-or-later
#include "DialogSupport.h"

#include <QDialog>
#include <QFontDatabase>
#include <QTimer>
#include <QWidget>

bool LoadTahoma()
{
    const int regular = QFontDatabase::addApplicationFont(QStringLiteral("/usr/share/wine/fonts/tahoma.ttf"));
    QFontDatabase::addApplicationFont(QStringLiteral("/usr/share/wine/fonts/tahomabd.ttf"));
    return regular >= 0;
}

int RunModal(QDialog *dialog, const std::function<void()> &steps, int timeoutMs)
{
    QTimer::singleShot(0, dialog, [dialog, steps] {
        steps();
        if (dialog->isVisible())
            dialog->done(StillOpen);
    });
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, dialog, [dialog] {
        qWarning("the dialog's steps did not end in time");
        dialog->done(StillOpen);
    });
    guard.start(timeoutMs);
    return dialog->exec();
}

QList<QWidget *> TabChain(QWidget *first)
{
    QList<QWidget *> chain;
    QWidget *w = first;
    for (int guard = 0; guard < 100; ++guard) {
        if ((w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && !w->focusProxy())
            chain.append(w);
        w = w->nextInFocusChain();
        if (w == first)
            break;
    }
    return chain;
}
