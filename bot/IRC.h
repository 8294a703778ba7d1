#pragma once

// The wire texts of the bot: pure functions, bytes in and bytes out.
// Every builder returns the whole text to send, ended by one LF (no CR).
// Arguments never carry a CR, LF or NUL onto the wire: those bytes are dropped,
// so no outside text can end a line early or forge another one.

#include <QByteArray>
#include <QByteArrayList>
#include <QByteArrayView>

namespace IRC {

// "NICK nick" and "USER user 0 0 :real name", two lines in one text.
QByteArray MakeLogin(const QByteArray &nick, const QByteArray &user, const QByteArray &realName);

// The ident answer: request + " : USERID : " + system + " : " + user id.
// The request's own line end is dropped with every other CR and LF.
QByteArray MakeIdentReply(const QByteArray &request, const QByteArray &system, const QByteArray &userId);

// The answer to a PING line: "PING :token" gives "PONG token"; a parameter
// without the colon ("PING abc") is echoed whole.
QByteArray MakePong(const QByteArray &pingLine);

QByteArray MakeQuit(const QByteArray &message);
QByteArray MakeJoin(const QByteArray &channel);
QByteArray MakePrivMsg(const QByteArray &target, const QByteArray &text);

// The longest text that one PRIVMSG to target may carry so that the line the
// server relays, with the sender's prefix in front, stays within 512 bytes.
int MaxPrivMsgText(const QByteArray &target);

// text cut at byte boundaries into pieces of at most maxBytes (one empty piece for empty text).
QByteArrayList SplitText(const QByteArray &text, int maxBytes);

// True when the line starts with exactly "PING".
bool IsPing(const QByteArray &line);

// The command word of a line that has a prefix (":prefix COMMAND ..."); empty otherwise.
QByteArray ExtractCommand(const QByteArray &line);

// Everything after the first ':' at the second byte or later; empty if there is none.
QByteArray ExtractText(const QByteArray &line);

// The same two parts as views into the line, for the read path (no copy);
// valid while the line's bytes are.
QByteArrayView CommandOf(QByteArrayView line);
QByteArrayView TextOf(QByteArrayView line);

} // namespace IRC
