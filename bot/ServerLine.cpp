// SPDX-License-Identifier: GPL-3.0-or-later
#include "bot/ServerLine.h"

#include "bot/IRC.h"
#include "bot/IrcMessage.h"

#include <QByteArray>
#include <QList>

#include <cctype>

namespace ServerLine {

// Sorts server lines by plain byte tests and rebuilds a refusal's wording. Nothing is stored
// between calls, so order does not matter. Some functions search the text of a line, others
// compare a command already cut from it. RefusesJoin includes the numerics of NamesNoChannel, so a
// caller that treats those differently must test NamesNoChannel first.
bool FromServer(QByteArrayView line)
{
    return IrcMessage::Parse(line).fromServer();
}

bool SaysThrottled(QByteArrayView text)
{
    const QByteArray lower = text.toByteArray().toLower();
    return lower.contains("throttled") || lower.contains("too fast");
}

bool NamesBan(QByteArrayView text)
{
    const QByteArray lower = text.toByteArray().toLower();
    for (const char *line : {"k-line", "g-line", "z-line", "kline", "gline", "zline", "k:line", "g:line", "z:line"})
        if (lower.contains(line))
            return true;
    // The word "ban" and its forms ("Banned", "bans"), not a word that only
    // starts like it ("bandwidth", "banner") or holds it ("urban").
    for (qsizetype at = lower.indexOf("ban"); at >= 0; at = lower.indexOf("ban", at + 1)) {
        // A letter just before the match rules it out, as in "urban". The cast matters: isalpha is
        // undefined for negative values, which bytes above 127 can be where char is signed.
        if (at > 0 && std::isalpha(uchar(lower[at - 1])))
            continue;
        qsizetype end = at + 3;
        while (end < lower.size() && std::isalpha(uchar(lower[end])))
            ++end;
        const QByteArrayView rest = QByteArrayView(lower).sliced(at + 3, end - at - 3);
        // The rest is what follows "ban" up to the first non-letter. In "banner: banned" the first
        // hit leaves "ner" and the search goes on; the second leaves "ned" and matches.
        if (rest.isEmpty() || rest == "s" || rest == "ned" || rest == "ning")
            return true;
    }
    return false;
}

bool IsError(QByteArrayView line, QByteArrayView command)
{
    return line.startsWith("ERROR ") || command == "ERROR";
}

bool IsNumeric(QByteArrayView command)
{
    return command.size() == 3 && std::isdigit(uchar(command[0])) && std::isdigit(uchar(command[1]))
        && std::isdigit(uchar(command[2]));
}

bool RefusesNick(QByteArrayView command)
{
    return command == "433" || command == "436" || command == "437" || command == "432" || command == "431";
}

bool RefusesJoin(QByteArrayView command)
{
    return command == "471" || command == "473" || command == "474" || command == "475" || command == "477"
        || NamesNoChannel(command);
}

bool NamesNoChannel(QByteArrayView command)
{
    return command == "403" || command == "476" || command == "479";
}

bool RefusesForGood(QByteArrayView command)
{
    return command == "464" || command == "465";
}

bool SameNick(QByteArrayView a, QByteArrayView b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

QString RefusalText(QByteArrayView line)
{
    QList<QByteArrayView> params = IRC::ParamsOf(line);
    // A lone parameter stays, since it is the text itself, as in "ERROR :Closing link".
    if (!IRC::CommandOf(line).isEmpty() && params.size() > 1)
        params.removeFirst(); // the target: the bot itself, or "*"
    QByteArray text;
    // The last separator is a colon, the earlier ones are spaces: parameters A, B and "text"
    // become "A B: text".
    for (qsizetype i = 0; i + 1 < params.size(); ++i)
        text += params[i].toByteArray() + (i + 2 < params.size() ? " " : ": ");
    if (!params.isEmpty())
        text += params.last().toByteArray();
    return QString::fromLatin1(text);
}

} // namespace ServerLine
