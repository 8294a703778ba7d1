// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the session did or met, one thing at a time: the activity window, the
// log file and the headless program's standard error all read these. The
// text is finished for a person to read: whatever came from the network in it
// went through VisibleText, so no server or user can start a line of their own
// or colour it. No event ever carries a password or what AUTHENTICATE sent.

#include <QByteArrayView>
#include <QString>
#include <QtGlobal>

struct SessionEvent
{
    enum class Kind : quint8 {
        Connecting, // an attempt starts: host and port
        Connected, // the connection is made (on TLS, its handshake too)
        Registered, // 001: the nick the server gave
        Joined, // in a channel
        Answered, // a command answered: the command, who asked, where
        Dropped, // lines dropped by the full send queue
        Refused, // the server refused something, in its own words
        Kicked, // by whom, why
        Rejoined, // back in a channel after a kick
        LinkLost, // silence, or no registration in time
        Closed, // the connection ended, and why
        Reconnecting, // the next attempt in N s
        LoggedIn, // the account login succeeded
        LoginFailed,
        NickRegained, // the profile's own nick is the bot's again
        EndedForGood, // no attempt follows on its own, and why
        Offline, // the user went offline
        Ignored, // a sender or a command the bot does not answer
        ServerNote, // the server's WARN or NOTE, for the log
        NoIdent, // the ident port may not be opened: online without ident, and the remedy
        Announced, // a command said by the bot on its own: which, where
        FileProblem, // a file of the profile read in part: what was left at its default
        Sts, // a server's STS policy: an upgrade to TLS, a policy kept, withdrawn or used
        StsWarning, // the policies could not be read or kept
        Owner, // an owner's command over IRC, or its refusal: who, what, the result
    };
    enum class Severity : quint8 { Info, Warning, Error };

    qint64 msecsSinceEpoch = 0; // UTC
    Kind kind = Kind::Connecting;
    QString text;
    // What the user asked for (the end of a connection after Offline): no
    // warning, whatever its kind.
    bool asked = false;

    // The event stamped with the time it happened: now.
    static SessionEvent Now(Kind kind, const QString &text, bool asked = false);

    Severity severity() const { return asked ? Severity::Info : SeverityOf(kind); }
    static Severity SeverityOf(Kind kind);
    // A short lower-case word for the kind ("joined", "answered", ...), for logs.
    static QString KindName(Kind kind);
};

// Network bytes as one line a person can read and no one can forge: every
// control byte (CR, LF, the colour and formatting codes, DEL) as \xNN, a
// backslash as \\, the rest one character a byte (Latin-1). Cut after
// maxBytes of the input, marked by "...".
QString VisibleText(QByteArrayView bytes, qsizetype maxBytes = 200);
