// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The general error report: every handler of every window runs through
// Guarded(), so an unexpected failure ends that handler only, is shown in an
// error box captioned with the application's title, and the loop goes on.
// A window names its handler as a member, Guarded(this, &Window::Handler), or
// connects it with GuardedSlot(this, &Window::Handler).

#include "common/AppError.h"

#include <QString>
#include <exception>
#include <type_traits>

class QWidget;

// The program file's name without its extension.
QString ApplicationTitle();

// The message as the box shows it: a full stop added when the last character sorts after ".".
QString ErrorText(const QString &message);

// Shows the error box (error icon, OK) for message. Reports that arrive while
// a report box is open (socket events keep running in its loop) wait and are
// shown one after another once it closes; a text already open or waiting is
// not queued again. So boxes never nest, however many errors arrive.
void ShowError(QWidget *parent, const QString &message);

// Runs handler; a failure is shown and ends it. True when it ran to its end.
template <typename Handler>
bool Guarded(QWidget *parent, Handler &&handler)
{
    try {
        handler();
        return true;
    } catch (const AppError &e) {
        ShowError(parent, e.message());
    } catch (const std::exception &e) {
        ShowError(parent, QString::fromLocal8Bit(e.what()));
    }
    return false;
}

// Runs the window's member handler as above; the window is the error box's parent.
template <typename Window>
bool Guarded(std::type_identity_t<Window> *window, void (Window::*handler)())
{
    return Guarded(window, [window, handler] { (window->*handler)(); });
}

// A slot for connect() that runs the window's member handler through Guarded()
// each time the signal comes; the signal's arguments are not passed on.
template <typename Window>
auto GuardedSlot(std::type_identity_t<Window> *window, void (Window::*handler)())
{
    return [window, handler] { Guarded(window, handler); };
}
