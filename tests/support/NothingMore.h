// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The one wait for "nothing more happens": it runs the event loop for a
// bounded time and tells whether something happened meanwhile, returning as
// soon as it does. Tests check with it that a line, a connection or a signal
// does not come, instead of sleeping a fixed time and looking afterwards.

#include <functional>

class QSignalSpy;

// True when happened() stayed false for ms (it is asked after every round of
// events); false as soon as it turns true.
bool NothingMore(const std::function<bool()> &happened, int ms);
// True when spy caught no further signal within ms.
bool NothingMore(QSignalSpy &spy, int ms);
