// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Where a session stands, for the programs to read, and the words the main
// window's status panel has for it.

#include <QString>
#include <QtGlobal>

// Offline until Online, and after a connection or attempt ended with nothing
// to follow; Ended when it ended for a reason no other try mends (a ban, no
// free nick, a refused certificate, a required login that failed). Online
// from the end of the server's greeting.
enum class SessionState { Offline, Connecting, Registering, Online, Reconnecting, Ended };

// Panel 0's text. An attempt the user started reads "Status: Offline" until
// the greeting ends, as it always has; an attempt of the session's own
// (automatic) says it is connecting; once Offline has sent QUIT (quitting)
// the panel says offline while the connection closes.
QString StatusText(SessionState state, bool automatic, bool quitting, qint64 reconnectInMs);
