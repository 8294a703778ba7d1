// SPDX-License-Identifier: GPL-3.0-or-later
#include "bot/StandardReply.h"

#include "bot/IrcMessage.h"
#include "bot/SessionEvent.h"

// Recognises FAIL, WARN and NOTE lines in a parsed message and words them for reading. The fields
// are views, not copies, so a reply is usable only while the bytes behind the message live.
StandardReply StandardReply::Of(const IrcMessage &message)
{
    QByteArrayView word = message.command;
    if (message.prefix.isEmpty()) {
        // Without a prefix the word is cut from the raw line, up to its first space.
        const qsizetype space = message.line.indexOf(' ');
        word = space < 0 ? message.line : message.line.first(space);
    }
    StandardReply reply;
    if (word == "FAIL")
        reply.kind = Kind::Fail;
    else if (word == "WARN")
        reply.kind = Kind::Warn;
    else if (word == "NOTE")
        reply.kind = Kind::Note;
    else
        return reply;
    if (message.params.size() < 3) {
        // The kind is set by now and must go back to None.
        reply.kind = Kind::None;
        return reply;
    }
    reply.command = message.params[0];
    reply.code = message.params[1];
    reply.description = message.params.back();
    return reply;
}

QString StandardReply::text() const
{
    const char *word = kind == Kind::Fail ? "FAIL" : kind == Kind::Warn ? "WARN" : "NOTE";
    return QStringLiteral("%1 %2 %3: %4")
        .arg(QLatin1StringView(word), VisibleText(command, 40), VisibleText(code, 60), VisibleText(description, 400));
}
