// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The wire texts of the bot: pure functions, bytes in and bytes out.
// Every builder returns the whole text to send, each line ended by CR LF:
// RFC 1459 and 2812 end an IRC message so, RFC 1413 the ident reply, and
// strict peers read no other line end (some servers' ident helpers wait for
// the CR). Received lines may end either way; that is LineCutter's business.
// Arguments never carry a CR, LF or NUL onto the wire: those bytes are dropped,
// so no outside text can end a line early or forge another one.

#include <QByteArray>
#include <QByteArrayList>
#include <QByteArrayView>
#include <QList>
#include <cstring>

namespace IRC {

// The end of every line the bot writes.
inline constexpr char LineEnd[] = "\r\n";

// "PASS password": the server password, as the trailing parameter
// ("PASS :two words") when it is empty, holds a space or begins with ':', so
// the server reads it whole. The password holds no CR, LF or NUL
// (ServerPassword::Check refuses those before anything is sent).
QByteArray MakePass(const QByteArray &password);

// "NICK nick" and "USER user 0 0 :real name", two lines in one text.
QByteArray MakeLogin(const QByteArray &nick, const QByteArray &user, const QByteArray &realName);

// The ident answer: request + " : USERID : " + system + " : " + user id + CR LF.
// The request's own line end is dropped with every other CR and LF.
QByteArray MakeIdentReply(const QByteArray &request, const QByteArray &system, const QByteArray &userId);

// The answer to a PING line: "PING :token" gives "PONG token"; a parameter
// without the colon ("PING abc") is echoed whole. A token too long for one
// line is cut so the PONG stays within 512 bytes.
QByteArray MakePong(const QByteArray &pingLine);

QByteArray MakeQuit(const QByteArray &message);
QByteArray MakeNick(const QByteArray &nick);
// "MONITOR + nick" (sign '+') or "MONITOR - nick" ('-'): watch a nick or stop.
QByteArray MakeMonitor(char sign, const QByteArray &nick);
// "PING :token": asks the server for a sign of life.
QByteArray MakePing(const QByteArray &token);
// "MODE target modes", e.g. the bot's own user mode.
QByteArray MakeMode(const QByteArray &target, const QByteArray &modes);
QByteArray MakeJoin(const QByteArray &channel);
QByteArray MakePrivMsg(const QByteArray &target, const QByteArray &text);
// "NOTICE target :text": the answer no client answers in turn (RFC 2812 3.3.2),
// for private replies and CTCP.
QByteArray MakeNotice(const QByteArray &target, const QByteArray &text);

// One channel and its key (empty: none) for MakeJoins.
struct JoinEntry
{
    QByteArray channel;
    QByteArray key;
};
// The JOIN lines for all the channels, as few as keep each line within 512
// bytes: "JOIN #keyed,#open1,#open2 key" (RFC 2812 3.2.1), the keyed channels
// first so that their keys line up, in their given order otherwise. Empty for
// no channel.
QByteArray MakeJoins(const QList<JoinEntry> &channels);

// The longest text that one PRIVMSG to target may carry so that the line the
// server relays, with the sender's prefix in front, stays within 512 bytes.
int MaxPrivMsgText(const QByteArray &target);

// text cut at byte boundaries into pieces of at most maxBytes (one empty piece for empty text).
QByteArrayList SplitText(const QByteArray &text, int maxBytes);

// True when the line starts with exactly "PING".
bool IsPing(const QByteArray &line);

// The command word of a line that has a prefix (":prefix COMMAND ..."); empty otherwise.
QByteArray ExtractCommand(const QByteArray &line);

// The last parameter of the line as RFC 1459 and 2812 read it: after the
// prefix and the command, the trailing parameter that begins at " :", or the
// last parameter without a colon. A colon inside the prefix (an IPv6 host, a
// cloak) starts nothing. Empty when the line has no parameter.
QByteArray ExtractText(const QByteArray &line);

// The same two parts as views into the line (no copy), valid while the
// line's bytes are. Each reads the whole line (IrcMessage::Parse): the session
// parses a line once and hands the parts the message.
QByteArrayView CommandOf(QByteArrayView line);
QByteArrayView TextOf(QByteArrayView line);
// Whether a word read from a line is the given one; inline, with the size
// known, as every received line's command is tested so.
template <qsizetype N>
inline bool IsWord(QByteArrayView word, const char (&expected)[N])
{
    return word.size() == N - 1 && std::memcmp(word.data(), expected, N - 1) == 0;
}
// The nickname in the line's prefix (":nick!user@host ..."); empty without a prefix.
QByteArrayView NickOf(QByteArrayView line);
// The whole prefix without its colon ("nick!user@host"); empty without one.
QByteArrayView PrefixOf(QByteArrayView line);

// The parameters after the command, the trailing one last and without its
// colon. For the rare lines that need more than the text (numerics).
QList<QByteArrayView> ParamsOf(QByteArrayView line);

} // namespace IRC
