// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The server password (PASS), asked by servers and bouncers (ZNC takes
// "user/network:password") before registration. It goes first on every
// connection, ahead of CAP LS, NICK and USER and in the same write, and only
// over TLS unless the user allowed plain TCP for it (PasswordOverPlain).
// Everything is checked before a byte is sent, so a password that cannot go
// is refused with what to change, never cut or sent half.

#include "storage/ConnectionSettings.h"

#include <QByteArray>
#include <functional>

namespace ServerPassword {

// The password can go on a connection with or without TLS: TLS or the
// user's permission, and not empty nor holding a CR, LF or NUL (which would
// end the PASS line early and let the rest pass as a command). Throws
// AppError with what to change; nothing when the settings use none.
void Check(const ConnectionSettings &settings, bool tls, const QByteArray &password);

// The password for the next connection: the one kept, else what the source
// gives (it may throw AppError, as a cancelled prompt does), then Check.
// Empty when the settings use none.
QByteArray For(const ConnectionSettings &settings, bool tls, const QByteArray &kept,
               const std::function<QByteArray()> &source);

// What goes ahead of CAP LS on a connection: the PASS line, or nothing.
QByteArray Lines(const ConnectionSettings &settings, const QByteArray &password);

} // namespace ServerPassword
