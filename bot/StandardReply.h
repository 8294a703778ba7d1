// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// IRCv3 standard replies: "FAIL <command> <code> [<context>...] :<description>",
// and WARN and NOTE alike. A FAIL is a refusal, as the numerics of a
// refusal are; WARN and NOTE are only worth a line in the log. A server may
// send them with or without its prefix.

#include <QByteArrayView>
#include <QString>

struct IrcMessage;

struct StandardReply
{
    enum class Kind { None, Fail, Warn, Note };
    Kind kind = Kind::None;
    QByteArrayView command; // the command it is about, "*" for none
    QByteArrayView code; // the machine-readable code
    QByteArrayView description;

    // Kind::None for any other line, and for one that lacks its description.
    static StandardReply Of(const IrcMessage &message);
    // What the user reads: "FAIL JOIN CHANNEL_FULL: #tervalon is full".
    QString text() const;
};
