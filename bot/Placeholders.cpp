// SPDX-License-Identifier: GPL-3.0-or-later
#include "bot/Placeholders.h"

namespace {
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
    static constexpr struct
    {
        QByteArrayView name;
        QByteArrayView PlaceholderValues::*value;
    } Names[] = {
        {"botnick", &PlaceholderValues::botnick},
        {"channel", &PlaceholderValues::channel},
        {"nick", &PlaceholderValues::nick},
        {"args", &PlaceholderValues::args},
    };
    out.resize(0);
    out.reserve(line.size() + 32);
    qsizetype i = 0;
    while (i < line.size()) {
        const qsizetype dollar = line.indexOf('$', i);
        if (dollar < 0) {
            out += line.sliced(i);
            break;
        }
        out += line.sliced(i, dollar - i);
        const QByteArrayView rest = line.sliced(dollar + 1);
        i = dollar + 1;
        if (rest.startsWith('$')) {
            out += '$';
            ++i;
            continue;
        }
        if (!rest.isEmpty() && rest.front() >= '1' && rest.front() <= '9') {
            AppendClean(out, Word(values.args, rest.front() - '0'));
            ++i;
            continue;
        }
        bool named = false;
        for (const auto &name : Names) {
            if (rest.startsWith(name.name)) {
                AppendClean(out, values.*name.value);
                i += name.name.size();
                named = true;
                break;
            }
        }
        if (!named)
            out += '$';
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
