// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A command's reply lines filled in for the one who asked: $nick (who
// asked), $channel (where; the asker's nick when asked privately), $botnick,
// $args (everything after the command), $1 to $9 (its words; a missing one
// is empty) and $$ (a "$"). Anything else after a "$" stays as it is. A
// filled "$5 a month" loses its "$5", which is why placeholders are each
// command's own choice, off for commands stored before there were any. A
// value is put in once and
// never looked at again, and it loses CR, LF, NUL and the CTCP byte 0x01:
// nobody's words make the bot send a second line or a CTCP.

#include <QByteArray>
#include <QByteArrayView>

// Views: the values live in the line being answered, for as long as it is.
struct PlaceholderValues
{
    QByteArrayView nick;
    QByteArrayView channel;
    QByteArrayView botnick;
    QByteArrayView args;
};

// The line with its placeholders filled in, written over out (whose buffer
// is reused: the reply path fills line after line).
void FillPlaceholders(QByteArrayView line, const PlaceholderValues &values, QByteArray &out);

// A PRIVMSG text taken as a command and its arguments: the first word, up
// to the first space, and the rest without its leading and trailing spaces.
// A text without a space (or one that starts with one) has no first word.
struct CommandWords
{
    QByteArrayView command;
    QByteArrayView args;
};
CommandWords SplitCommandWords(QByteArrayView text);
