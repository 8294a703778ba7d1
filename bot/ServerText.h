// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The profile's server text: a host name or address, or the same behind
// "ircs://" for a connection with TLS. The session connects by it and the
// connection dialog checks by it, so both read it the same way.

#include <QLatin1StringView>
#include <QString>

// A server text that begins with this (in any case) asks for TLS to the host after it.
inline constexpr QLatin1StringView TlsPrefix{"ircs://"};

struct ServerText
{
    QString host; // as given after the prefix, spaces included
    bool tls = false;
};

ServerText ParseServerText(const QString &server);
