// SPDX-License-Identifier: GPL-3.0-or-later
#include "bot/ServerPassword.h"

#include "bot/IRC.h"
#include "bot/ServerText.h"
#include "common/AppError.h"

namespace ServerPassword {

// Decides whether a server password may go, obtains it and forms its PASS line. For runs Check
// twice: first with "-", which passes the content tests so that only the transport can fail, then
// with the real password. Lines checks nothing itself, so give it what For returned.
void Check(const ConnectionSettings &settings, bool tls, const QByteArray &password)
{
    if (!settings.UseServerPassword)
        return;
    if (!tls && !settings.PasswordOverPlain) {
        throw AppError(QStringLiteral("The server password is sent only over TLS: begin the server with \"%1\", "
                                      "or allow it over plain TCP in Options, Connection")
                           .arg(TlsPrefix));
    }
    if (password.isEmpty())
        throw AppError(QStringLiteral("No server password given: not connecting"));
    if (password.contains('\r') || password.contains('\n') || password.contains('\0'))
        throw AppError(QStringLiteral("The server password cannot hold a line end or a NUL byte: not connecting"));
}

QByteArray For(const ConnectionSettings &settings, bool tls, const QByteArray &kept,
               const std::function<QByteArray()> &source)
{
    if (!settings.UseServerPassword)
        return {};
    // The transport first: nobody is asked for a password that could not go.
    Check(settings, tls, QByteArray("-"));
    // A kept password wins, so a reconnection does not ask again. With none kept and no source,
    // the empty value makes the next Check throw.
    const QByteArray password = kept.isEmpty() && source ? source() : kept;
    Check(settings, tls, password);
    return password;
}

QByteArray Lines(const ConnectionSettings &settings, const QByteArray &password)
{
    return settings.UseServerPassword ? IRC::MakePass(password) : QByteArray();
}

} // namespace ServerPassword
