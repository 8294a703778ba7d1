// SPDX-License-Identifier: GPL-3.0-or-later
#include "bot/IRC.h"

#include "bot/IrcMessage.h"

#include <cstring>

namespace IRC {
namespace {

// Bytes that would end or cut a wire line.
bool EndsLine(char c)
{
    return c == '\r' || c == '\n' || c == '\0';
}

// Whether arg holds any of them: one pass, as every reply line is checked.
bool NeedsCleaning(QByteArrayView arg)
{
    for (const char c : arg) {
        // All three lie below the first printable byte.
        if (static_cast<unsigned char>(c) <= '\r' && EndsLine(c))
            return true;
    }
    return false;
}

QByteArray Clean(const QByteArray &arg)
{
    if (!NeedsCleaning(arg))
        return arg;
    QByteArray out;
    out.reserve(arg.size());
    for (char c : arg)
        if (!EndsLine(c))
            out += c;
    return out;
}

// Appends arg without the bytes that would end or cut the line.
void AppendClean(QByteArray &out, const QByteArray &arg)
{
    if (!NeedsCleaning(arg)) {
        out += arg;
        return;
    }
    for (char c : arg)
        if (!EndsLine(c))
            out += c;
}

// Room left for the sender's prefix (":nick!user@host ") that the server puts in front.
constexpr int RelayPrefixRoom = 100;
constexpr int MaxLine = 510; // 512 with the CR LF the server relays

} // namespace

QByteArray MakePass(const QByteArray &password)
{
    const bool trailing = password.isEmpty() || password.contains(' ') || password.startsWith(':');
    return (trailing ? "PASS :" : "PASS ") + password + LineEnd;
}

// Each argument is cleaned on its own, before the line ends are added: cleaning the joined text
// would also remove the CR LF between the two commands.
QByteArray MakeLogin(const QByteArray &nick, const QByteArray &user, const QByteArray &realName)
{
    return "NICK " + Clean(nick) + "\r\nUSER " + Clean(user) + " 0 0 :" + Clean(realName) + LineEnd;
}

QByteArray MakeIdentReply(const QByteArray &request, const QByteArray &system, const QByteArray &userId)
{
    return Clean(request) + " : USERID : " + Clean(system) + " : " + Clean(userId) + LineEnd;
}

QByteArray MakePong(const QByteArray &pingLine)
{
    QByteArray param = pingLine.mid(4);
    while (param.startsWith(' '))
        param.remove(0, 1);
    if (param.startsWith(':'))
        param.remove(0, 1);
    // No line of the bot's passes 512 bytes: servers close the link on a longer one.
    return "PONG " + Clean(param).left(MaxLine - int(sizeof("PONG ") - 1)) + LineEnd;
}

QByteArray MakeQuit(const QByteArray &message)
{
    return "QUIT :" + Clean(message) + LineEnd;
}

QByteArray MakeNick(const QByteArray &nick)
{
    return "NICK " + Clean(nick) + LineEnd;
}

QByteArray MakeMonitor(char sign, const QByteArray &nick)
{
    return QByteArray("MONITOR ") + sign + ' ' + Clean(nick) + LineEnd;
}

QByteArray MakePing(const QByteArray &token)
{
    return "PING :" + Clean(token) + LineEnd;
}

QByteArray MakeMode(const QByteArray &target, const QByteArray &modes)
{
    return "MODE " + Clean(target) + ' ' + Clean(modes) + LineEnd;
}

QByteArray MakeJoin(const QByteArray &channel)
{
    return "JOIN " + Clean(channel) + LineEnd;
}

QByteArray MakePrivMsg(const QByteArray &target, const QByteArray &text)
{
    // Built in one block: this is the reply path.
    constexpr QByteArrayView Head("PRIVMSG ");
    constexpr QByteArrayView Colon(" :");
    QByteArray line;
    line.reserve(Head.size() + target.size() + Colon.size() + text.size() + 2);
    line += Head;
    AppendClean(line, target);
    line += Colon;
    AppendClean(line, text);
    line += LineEnd;
    return line;
}

QByteArray MakeNotice(const QByteArray &target, const QByteArray &text)
{
    return "NOTICE " + Clean(target) + " :" + Clean(text) + LineEnd;
}

QByteArray MakeJoins(const QList<JoinEntry> &channels)
{
    QList<JoinEntry> ordered;
    for (const JoinEntry &entry : channels)
        if (!entry.key.isEmpty())
            ordered += {Clean(entry.channel), Clean(entry.key)};
    for (const JoinEntry &entry : channels)
        if (entry.key.isEmpty())
            ordered += {Clean(entry.channel), {}};
    QByteArray lines;
    QByteArray names;
    QByteArray keys;
    const auto flush = [&] {
        if (!names.isEmpty())
            lines += "JOIN " + names + (keys.isEmpty() ? QByteArray() : ' ' + keys) + LineEnd;
        names.clear();
        keys.clear();
    };
    for (const JoinEntry &entry : ordered) {
        // The line with this channel in it: "JOIN " names "," channel [" " keys "," key].
        const qsizetype keyPart = keys.isEmpty() && entry.key.isEmpty()
                                      ? 0
                                      : 1 + keys.size() + (keys.isEmpty() || entry.key.isEmpty() ? 0 : 1) + entry.key.size();
        const qsizetype grown = qsizetype(sizeof("JOIN ") - 1) + names.size() + 1 + entry.channel.size() + keyPart;
        if (!names.isEmpty() && grown > MaxLine)
            flush();
        names += (names.isEmpty() ? "" : ",") + entry.channel;
        if (!entry.key.isEmpty())
            keys += (keys.isEmpty() ? "" : ",") + entry.key;
    }
    flush();
    return lines;
}

int MaxPrivMsgText(const QByteArray &target)
{
    qsizetype kept = target.size();
    if (NeedsCleaning(target))
        kept = Clean(target).size();
    const int head = int(sizeof("PRIVMSG  :") - 1) + int(kept);
    return qMax(1, MaxLine - RelayPrefixRoom - head);
}

// maxBytes must be positive, as the loop advances by it. 900 bytes at 395 give pieces of 395, 395
// and 110. The cut counts bytes, so a multi-byte UTF-8 character may be divided between two
// pieces.
QByteArrayList SplitText(const QByteArray &text, int maxBytes)
{
    if (text.size() <= maxBytes)
        return {text};
    QByteArrayList pieces;
    for (qsizetype at = 0; at < text.size(); at += maxBytes)
        pieces += text.mid(at, maxBytes);
    return pieces;
}

bool IsPing(const QByteArray &line)
{
    return line.startsWith("PING");
}

// The readings of a received line are the parser's, so every part reads a
// line alike.
QByteArrayView CommandOf(QByteArrayView line)
{
    return IrcMessage::Parse(line).command;
}

QByteArrayView TextOf(QByteArrayView line)
{
    return IrcMessage::Parse(line).text();
}

QByteArrayView NickOf(QByteArrayView line)
{
    return IrcMessage::Parse(line).nick;
}

QByteArrayView PrefixOf(QByteArrayView line)
{
    return IrcMessage::Parse(line).prefix;
}

QList<QByteArrayView> ParamsOf(QByteArrayView line)
{
    const IrcMessage message = IrcMessage::Parse(line);
    return QList<QByteArrayView>(message.params.begin(), message.params.end());
}

// Copies the bytes, so the result stays valid after the line is gone, unlike the view from
// CommandOf.
QByteArray ExtractCommand(const QByteArray &line)
{
    return CommandOf(line).toByteArray();
}

QByteArray ExtractText(const QByteArray &line)
{
    return TextOf(line).toByteArray();
}

} // namespace IRC
