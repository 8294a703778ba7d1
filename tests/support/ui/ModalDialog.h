// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Driving a modal dialog from inside its own loop, as a user would while it
// is open, without a test ever hanging in that loop.

#include <functional>

class QDialog;

// What RunModal returns when the steps left the dialog open (it is then ended
// with this), or did not end in time.
constexpr int StillOpen = 2;
// What RunModal returns when the steps never ran: the dialog was not open and
// modal when its loop began.
constexpr int NotShown = -1;

// Shows dialog modally and runs steps from inside its loop. open() shows it
// (a menu item, a key); without one, dialog->exec() does. A dialog the steps
// (and the calls they queued) leave open is then ended with StillOpen, also
// when a check inside failed, and after timeoutMs in any case. Returns the
// dialog's result: what the steps closed it with, StillOpen or NotShown.
int RunModal(QDialog *dialog, const std::function<void()> &steps, const std::function<void()> &open = {},
             int timeoutMs = 30'000);

// The steps ran inside the open modal dialog and closed it themselves.
inline bool ClosedBySteps(int result)
{
    return result != StillOpen && result != NotShown;
}
