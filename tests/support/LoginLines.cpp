// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/LoginLines.h"

// Builds the expected login bytes on CapLsLine(), so both change together.
QByteArray LoginLines(const QByteArray &nick)
{
    return CapLsLine() + "NICK " + nick + "\r\nUSER Tervalon 0 0 :Tervalon IRC bot by Valkenaar\r\n";
}

QByteArray CapLsLine()
{
    return "CAP LS 302\r\n";
}

QByteArray Greeting(const QByteArray &nick)
{
    // There is no 005 here, so clients learn no limits.
    return ":srv 001 " + nick + " :Welcome\r\n:srv 376 " + nick + " :End of MOTD\r\n";
}
