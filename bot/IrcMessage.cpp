// SPDX-License-Identifier: GPL-3.0-or-later
#include "bot/IrcMessage.h"

namespace {

// memchr: QByteArrayView::indexOf(char) takes a general search, and every
// received line comes through here.
const char *Find(const char *at, const char *end, char c)
{
    const auto *found = static_cast<const char *>(std::memchr(at, c, size_t(end - at)));
    return found ? found : end;
}

// The command is a short word: a plain loop beats a call to memchr.
const char *SkipShortWord(const char *at, const char *end)
{
    while (at < end && *at != ' ')
        ++at;
    return at;
}

const char *SkipSpaces(const char *at, const char *end)
{
    while (at < end && *at == ' ')
        ++at;
    return at;
}

} // namespace

IrcMessage IrcMessage::Parse(QByteArrayView line)
{
    IrcMessage message;
    const char *at = line.data();
    const char *end = at + line.size();
    if (at < end && *at == '@') {
        const char *tagsEnd = Find(at, end, ' ');
        message.tagged = true;
        message.tags = QByteArrayView(at + 1, tagsEnd);
        at = SkipSpaces(tagsEnd, end);
    }
    message.line = QByteArrayView(at, end);
    if (at == end)
        return message;
    if (*at == ':') {
        const char *prefixEnd = Find(at, end, ' ');
        message.prefix = QByteArrayView(at + 1, prefixEnd);
        const char *nickEnd = at + 1;
        while (nickEnd < prefixEnd && *nickEnd != '!' && *nickEnd != '@')
            ++nickEnd;
        message.nick = QByteArrayView(at + 1, nickEnd);
        // The command is the word right after the prefix's space, ended by
        // another: two spaces there, or nothing after the word, leave none.
        if (prefixEnd < end) {
            const char *commandEnd = SkipShortWord(prefixEnd + 1, end);
            if (commandEnd < end)
                message.command = QByteArrayView(prefixEnd + 1, commandEnd);
        }
        // The parameters start after the word in the command's place, spaces skipped.
        at = SkipShortWord(SkipSpaces(prefixEnd, end), end);
    } else {
        at = SkipShortWord(at, end); // the word in the command's place
    }
    at = SkipSpaces(at, end);
    while (at < end) {
        if (*at == ':') {
            message.params.append(QByteArrayView(at + 1, end));
            break;
        }
        const char *paramEnd = Find(at, end, ' ');
        message.params.append(QByteArrayView(at, paramEnd));
        at = SkipSpaces(paramEnd, end);
    }
    return message;
}
