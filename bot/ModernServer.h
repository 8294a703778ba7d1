// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What a modern (IRCv3) server adds to a connection, kept together so the
// session only hands lines over: the capabilities (CapNegotiator) and what
// was granted, withdrawn or refused told as events; replayed history
// (ReplayFilter) with its batches; the accounts and standings of the users
// around (AccountTracker); the standard replies (FAIL a refusal, WARN and
// NOTE for the log); lines whose tags break their grammar, dropped and
// counted; and 005 UTF8ONLY.

#include "bot/AccountTracker.h"
#include "bot/CapNegotiator.h"
#include "bot/ReplayFilter.h"
#include "bot/SessionEvent.h"

#include <QObject>

class LineSink;
struct IrcMessage;

class ModernServer : public QObject
{
    Q_OBJECT
public:
    ModernServer(CapNegotiator::Send send, LineSink &link, QObject *parent = nullptr);

    CapNegotiator &caps() { return m_caps; }
    ReplayFilter &replay() { return m_replay; }
    AccountTracker &accounts() { return m_accounts; }
    const AccountTracker &accounts() const { return m_accounts; }

    // A new connection: the line that opens the negotiation (none with a login).
    QByteArray begin(bool withLogin);
    // The connection ended.
    void stop();
    // False for a tagged line whose tags break their grammar (or that has
    // nothing after them): dropped, never the connection, and the drops said
    // once per turn of the event loop.
    bool admits(const IrcMessage &message);
    // FAIL, WARN, NOTE, BATCH: true when it took the line. CAP lines go to
    // caps() first, as the login reads them too.
    bool take(const IrcMessage &message);
    // 005: true when it announces UTF8ONLY.
    bool supported(const IrcMessage &isupport);
    // A PRIVMSG command about to be answered: true when it is replayed history.
    bool replayed(const IrcMessage &message);

    qint64 malformed() const { return m_malformed; }

signals:
    void happened(const SessionEvent &event);
    // A FAIL: its key (command and code) and its text; the session says each key once.
    void failed(const QByteArray &key, const QString &text);

private:
    void note(SessionEvent::Kind kind, const QString &text);

    CapNegotiator m_caps;
    ReplayFilter m_replay;
    AccountTracker m_accounts;
    qint64 m_malformed = 0;
    qint64 m_malformedTold = 0;
};
