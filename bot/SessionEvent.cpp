// SPDX-License-Identifier: GPL-3.0-or-later
#include "bot/SessionEvent.h"

#include <QDateTime>

// Makes the records of what happened in the session and gives their readers three views of them:
// how grave a kind is, its fixed lower-case name, and server bytes as printable text. The
// functions keep no state and do not call one another, so they may be used in any order. An event
// is stamped when it is made, with the wall clock in milliseconds since the epoch.
SessionEvent SessionEvent::Now(Kind kind, const QString &text, bool asked)
{
    return SessionEvent{QDateTime::currentMSecsSinceEpoch(), kind, text, asked};
}

SessionEvent::Severity SessionEvent::SeverityOf(Kind kind)
{
    switch (kind) {
    case Kind::Refused:
    case Kind::LoginFailed:
    case Kind::EndedForGood:
        return Severity::Error;
    case Kind::Dropped:
    case Kind::Kicked:
    case Kind::LinkLost:
    case Kind::Closed:
    case Kind::Reconnecting:
    case Kind::Ignored:
    case Kind::NoIdent:
    case Kind::FileProblem:
    case Kind::StsWarning:
        return Severity::Warning;
    // A kind not listed above counts as Info, so a new kind that reports trouble has to be added
    // to a case here.
    default:
        return Severity::Info;
    }
}

QString SessionEvent::KindName(Kind kind)
{
    switch (kind) {
    case Kind::Connecting: return QStringLiteral("connecting");
    case Kind::Connected: return QStringLiteral("connected");
    case Kind::Registered: return QStringLiteral("registered");
    case Kind::Joined: return QStringLiteral("joined");
    case Kind::Answered: return QStringLiteral("answered");
    case Kind::Dropped: return QStringLiteral("dropped");
    case Kind::Refused: return QStringLiteral("refused");
    case Kind::Kicked: return QStringLiteral("kicked");
    case Kind::Rejoined: return QStringLiteral("rejoined");
    case Kind::LinkLost: return QStringLiteral("link-lost");
    case Kind::Closed: return QStringLiteral("closed");
    case Kind::Reconnecting: return QStringLiteral("reconnecting");
    case Kind::LoggedIn: return QStringLiteral("logged-in");
    case Kind::LoginFailed: return QStringLiteral("login-failed");
    case Kind::NickRegained: return QStringLiteral("nick-regained");
    case Kind::EndedForGood: return QStringLiteral("ended");
    case Kind::Offline: return QStringLiteral("offline");
    case Kind::Ignored: return QStringLiteral("ignored");
    case Kind::ServerNote: return QStringLiteral("server-note");
    case Kind::NoIdent: return QStringLiteral("no-ident");
    case Kind::Announced: return QStringLiteral("announced");
    case Kind::FileProblem: return QStringLiteral("file-problem");
    case Kind::Sts: return QStringLiteral("sts");
    case Kind::StsWarning: return QStringLiteral("sts-warning");
    case Kind::Owner: return QStringLiteral("owner");
    }
    // Reached only by a value that no case names; the switch has no default, so a compiler can
    // warn of a forgotten kind.
    return QStringLiteral("event");
}

// The limit counts input bytes, not characters of the result, which can grow to four times as long
// plus the dots. A negative limit counts as 0.
QString VisibleText(QByteArrayView bytes, qsizetype maxBytes)
{
    static const char Hex[] = "0123456789ABCDEF";
    const qsizetype shown = qMin(bytes.size(), qMax<qsizetype>(maxBytes, 0));
    const bool cut = shown < bytes.size();
    const auto control = [](uchar c) { return c < 0x20 || c == 0x7F; };
    // Every answer's event makes three of these: the size first, so the text
    // is made in one allocation, and most need no escape at all.
    qsizetype length = shown + (cut ? 3 : 0);
    for (qsizetype i = 0; i < shown; ++i) {
        // Unsigned, since a plain char may be negative from 0x80 up and would then pass as a
        // control.
        const uchar c = uchar(bytes[i]);
        // What each byte adds to its own one: for the bytes 'a', 0x01 and a backslash, 3 + 3 + 1
        // gives 7 characters.
        length += control(c) ? 3 : c == '\\' ? 1 : 0;
    }
    if (length == shown)
        return QString::fromLatin1(bytes.data(), shown); // Latin-1: one character a byte
    // The loop must write exactly the length counted above, so both passes have to use the same
    // tests.
    QString text(length, Qt::Uninitialized);
    QChar *out = text.data();
    for (qsizetype i = 0; i < shown; ++i) {
        const uchar c = uchar(bytes[i]);
        if (control(c)) {
            *out++ = u'\\';
            *out++ = u'x';
            *out++ = QLatin1Char(Hex[c >> 4]);
            *out++ = QLatin1Char(Hex[c & 0xF]);
        } else if (c == '\\') {
            *out++ = u'\\';
            *out++ = u'\\';
        } else {
            *out++ = QLatin1Char(char(c));
        }
    }
    if (cut)
        for (int i = 0; i < 3; ++i)
            *out++ = u'.';
    return text;
}
