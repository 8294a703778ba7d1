// SPDX-License-Identifier: GPL-3.0-or-later
#include "bot/Placeholders.h"

namespace {
// Fills the placeholders of a stored reply line in one pass from left to right, and splits a
// message text into its command word and arguments. The filling copies plain text up to each "$",
// picks a candidate name by the byte that follows, and appends the value through a filter that
// drops the bytes tested here. The stored line's own text is copied unfiltered; the filter is for
// values alone.
bool Unsafe(char byte)
{
    return byte == '\r' || byte == '\n' || byte == '\0' || byte == '\x01';
}

// The value without the bytes that would end the line or start a CTCP, in
// runs rather than byte by byte.
void AppendClean(QByteArray &out, QByteArrayView value)
{
    qsizetype from = 0;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (Unsafe(value[i])) {
            out.append(value.sliced(from, i - from));
            from = i + 1;
        }
    }
    out.append(value.sliced(from));
}

// The n-th word (1-based) of the arguments; empty when there are fewer.
QByteArrayView Word(QByteArrayView args, int n)
{
    qsizetype at = 0;
    for (int i = 1;; ++i) {
        // Runs of spaces count as one separator. For "a  b" and n = 2 the first round stops at 1,
        // this skip moves on to 3, and "b" is returned.
        while (at < args.size() && args[at] == ' ')
            ++at;
        if (at >= args.size())
            return {};
        qsizetype end = args.indexOf(' ', at);
        if (end < 0)
            end = args.size();
        if (i == n)
            return args.sliced(at, end - at);
        at = end;
    }
}
} // namespace

void FillPlaceholders(QByteArrayView line, const PlaceholderValues &values, QByteArray &out)
{
    // resize(0) empties the text but keeps the buffer for the next line, where clear() would give
    // it up.
    out.resize(0);
    if (out.capacity() < line.size() + 32)
        out.reserve(line.size() + 32);
    qsizetype i = 0;
    while (i < line.size()) {
        const qsizetype dollar = line.indexOf('$', i);
        if (dollar < 0) {
            out.append(line.sliced(i));
            break;
        }
        out.append(line.sliced(i, dollar - i));
        const QByteArrayView rest = line.sliced(dollar + 1);
        // Already past the "$", so an unknown name loses nothing: the "$" is written below and the
        // next round copies what follows it.
        i = dollar + 1;
        // The name after the "$", told by its first byte.
        QByteArrayView name;
        QByteArrayView value;
        // A "$" that ends the line has no byte after it to read; the 0 leads to the default case,
        // which keeps the "$".
        switch (rest.isEmpty() ? '\0' : rest.front()) {
        case '$':
            out.append('$');
            ++i;
            continue;
        case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9':
            AppendClean(out, Word(values.args, rest.front() - '0'));
            ++i;
            continue;
        case 'a':
            name = "args";
            value = values.args;
            break;
        case 'b':
            name = "botnick";
            value = values.botnick;
            break;
        case 'c':
            name = "channel";
            value = values.channel;
            break;
        case 'n':
            name = "nick";
            value = values.nick;
            break;
        default:
            break;
        }
        // A prefix is enough: "$nickname" gives the nick followed by "name".
        if (!name.isEmpty() && rest.startsWith(name)) {
            AppendClean(out, value);
            i += name.size();
        } else {
            out.append('$');
        }
    }
}

CommandWords SplitCommandWords(QByteArrayView text)
{
    const qsizetype space = text.indexOf(' ');
    if (space <= 0)
        return {};
    QByteArrayView args = text.sliced(space + 1);
    while (!args.isEmpty() && args.front() == ' ')
        args = args.sliced(1);
    while (!args.isEmpty() && args.back() == ' ')
        args.chop(1);
    return {text.first(space), args};
}
