// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// One received line, read once: its prefix, the sender's nick, the command
// word and the parameters, as views into the line's bytes. Every part of the
// session takes this value instead of scanning the line again. Parse() is a
// pure function that allocates nothing for a line of up to 16 parameters (the
// protocol allows 15), as every line of channel talk goes through it.
//
// The command is the word between the prefix's space and the next one, and
// only a line with a prefix has one (a server's "PING :x" or "ERROR :..." is
// known by its own words). The parameters, as RFC 1459 and 2812 read them,
// follow the word in the command's place, the trailing one (after " :") last
// and without its colon. A colon inside the prefix (an IPv6 host, a cloak)
// starts nothing.
//
// A line that begins with "@" carries IRCv3 message tags: they are cut off
// into `tags` (without the "@"; MessageTags reads them) and the rest is read
// as any line, so tags never change what a command or a reply is. `line` is
// that rest; a tagged line without a rest has an empty one.

#include <QByteArrayView>
#include <QVarLengthArray>

#include <cstring>

struct IrcMessage
{
    using Params = QVarLengthArray<QByteArrayView, 16>;

    QByteArrayView line; // the line without its tags and its line end
    QByteArrayView tags; // the tag section without its "@"; empty without one
    bool tagged = false; // the line began with "@"
    QByteArrayView prefix; // "nick!user@host" without the colon; empty without one
    QByteArrayView nick; // the prefix up to its "!" or "@"
    QByteArrayView command; // empty for a line without a prefix
    Params params;

    // The last parameter: the text of a PRIVMSG, the reason of an ERROR.
    QByteArrayView text() const { return params.isEmpty() ? QByteArrayView() : params.back(); }
    // The parameter at index, empty when there are fewer.
    QByteArrayView param(qsizetype index) const { return index < params.size() ? params[index] : QByteArrayView(); }

    // A line of the server itself (an ERROR, a notice, a numeric), not of a
    // user: no prefix, or one without the "!" of "nick!user@host".
    bool fromServer() const { return !prefix.contains('!'); }

    // The command is this word; inline with its size known, as every line's is tested so.
    template <qsizetype N>
    bool is(const char (&word)[N]) const
    {
        return command.size() == N - 1 && std::memcmp(command.data(), word, N - 1) == 0;
    }

    static IrcMessage Parse(QByteArrayView line);
};
