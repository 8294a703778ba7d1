// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/ErrorReport.h"

#include "ui/MessageBox.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>
#include <QStringList>
#include <QWidget>

namespace {
// Shows error reports one box at a time. An error that arrives while a box is open is queued by
// ShowError instead of opening a second box, and dropped if its text is already open or waiting.
// The call that opened the first box shows the queue until it is empty.
bool reporting = false;  // a report box is open
QString open;            // its text
QStringList waiting;     // reports that arrived meanwhile, oldest first
} // namespace

QString ApplicationTitle()
{
    return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
}

QString ErrorText(const QString &message)
{
    // Compares character codes: "failed" becomes "failed.", while a final ")" or "!" lies below
    // '.' and stays as it is.
    if (!message.isEmpty() && message.back() > QLatin1Char('.'))
        return message + QLatin1Char('.');
    return message;
}

void ShowError(QWidget *parent, const QString &message)
{
    const QString text = ErrorText(message);
    if (reporting) {
        if (text != open && !waiting.contains(text))
            waiting.append(text);
        return;
    }

    struct Reporting
    {
        Reporting(const QString &text) { reporting = true; open = text; }
        ~Reporting() { reporting = false; open.clear(); }
    } scope(text);
    // The parent may be destroyed while a box is open; the next box then gets a null owner.
    const QPointer<QWidget> owner(parent);
    for (;;) {
        MessageBox::Show(owner, open, ApplicationTitle(), MessageBox::Icon::Error);
        if (waiting.isEmpty())
            break;
        open = waiting.takeFirst();
    }
}
