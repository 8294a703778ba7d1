// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/ui/ModalDialog.h"

#include <QCoreApplication>
#include <QDialog>
#include <QTimer>

int RunModal(QDialog *dialog, const std::function<void()> &steps, const std::function<void()> &open, int timeoutMs)
{
    bool shown = false;
    bool leftOpen = false;
    // Local timers: nothing fires after this returns, whatever open() did.
    QTimer kick;
    kick.setSingleShot(true);
    QObject::connect(&kick, &QTimer::timeout, dialog, [&] {
        shown = dialog->isVisible() && dialog->isModal();
        if (!shown)
            return;
        steps();
        // What the steps set off through queued calls (a double click) still counts as theirs.
        QCoreApplication::sendPostedEvents();
        if (dialog->isVisible()) {
            leftOpen = true;
            dialog->done(StillOpen);
        }
    });
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, dialog, [&] {
        qWarning("the dialog's steps did not end in time");
        leftOpen = true;
        dialog->done(StillOpen);
    });
    kick.start(0);
    guard.start(timeoutMs);
    if (open)
        open();
    else
        dialog->exec();
    if (!shown)
        return NotShown;
    return leftOpen ? StillOpen : dialog->result();
}
