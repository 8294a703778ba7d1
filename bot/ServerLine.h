// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What a line from the server says, beyond its command and parameters (those
// are IRC's): who sent it, whether it names a throttle or a ban, and the words
// of a refusal as the user reads them. Pure functions on the line's bytes.

#include <QByteArrayView>
#include <QString>

namespace ServerLine {

// A line from the server itself (an ERROR, a notice, a numeric), not from a
// user: it has no prefix, or one without the "!" of "nick!user@host".
bool FromServer(QByteArrayView line);

// Servers that throttle say so: "Reconnecting too fast, throttled".
bool SaysThrottled(QByteArrayView text);

// An ERROR that names a server ban: a K-, G- or Z-line, or the word "ban"
// ("bans", "banned", "banning").
bool NamesBan(QByteArrayView text);

// The server's ERROR, with a prefix or without ("ERROR :Closing link").
bool IsError(QByteArrayView line, QByteArrayView command);

// A numeric reply: three digits. The channel's talk never is one.
bool IsNumeric(QByteArrayView command);

// The numerics that refuse a nick: none given (431), erroneous (432), in use
// (433), a collision (436), held for a while (437).
bool RefusesNick(QByteArrayView command);
// The numerics that refuse a JOIN: the channel is full (471), invite only
// (473), bans the bot (474), wants a key (475) or a registered nick (477),
// and those of NamesNoChannel().
bool RefusesJoin(QByteArrayView command);
// The name can be no channel on this server: no such channel (403), a bad
// channel mask (476), an illegal name (479). No later JOIN mends that.
bool NamesNoChannel(QByteArrayView command);
// A wrong server password (464) or a ban from the server (465): no try mends it.
bool RefusesForGood(QByteArrayView command);

// Nicknames compare without regard to (ASCII) case.
bool SameNick(QByteArrayView a, QByteArrayView b);

// The server's words for a refusal: the trailing text, behind what the line
// is about (a channel, a nick) when it names one; never the bot's own nick.
QString RefusalText(QByteArrayView line);

} // namespace ServerLine
