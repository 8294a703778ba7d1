// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The account login of one connection, ahead of registration: CAP
// negotiation (IRCv3 "CAP LS 302", "CAP REQ :sasl") and SASL PLAIN or
// EXTERNAL. The session sends "CAP LS 302" together with NICK and USER, as
// clients do: a server that knows CAP holds the registration until "CAP END",
// one that does not answers 421 and registers at once.
//
// Whatever happens, the negotiation ends with "CAP END" so registration is
// never held up: a server that offers no SASL, refuses the credentials or
// stays silent (services down) gives failed() with its own words, and the
// session decides whether to go on unauthenticated.
//
// The password leaves only base64-encoded in AUTHENTICATE lines; it is never
// part of what failed() says.

#include "storage/ConnectionSettings.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>

class AccountLogin : public QObject
{
    Q_OBJECT
public:
    struct Intervals
    {
        // No reply to CAP LS: the server does not negotiate; registration goes on.
        int capReplyMs = 5'000;
        // From CAP REQ to the outcome of the login (903 or a failure).
        int saslMs = 15'000;
    };
    struct Credentials
    {
        LoginMechanism mechanism = LoginMechanism::None;
        QByteArray account;
        QByteArray password; // PLAIN only
    };
    // Writes lines (each ended by CR LF) towards the server.
    using Sender = std::function<void(const QByteArray &line)>;

    // AUTHENTICATE carries at most this many bytes of base64 a line.
    static constexpr int ChunkBytes = 400;
    // The most of a CAP LS list that is read before it counts as complete.
    static constexpr int MaxListBytes = 16 * 1024;

    explicit AccountLogin(Sender send, QObject *parent = nullptr);

    void setIntervals(const Intervals &intervals) { m_intervals = intervals; }

    // The line that opens the negotiation on a new connection; starts the wait for its reply.
    QByteArray begin(const Credentials &credentials);
    // A line from the server; true when it belonged to the negotiation.
    bool handleLine(const QByteArray &line);
    // The server registered the bot (001): a login still under way will not happen.
    void registered();
    // The connection is gone: nothing more is sent or signalled, and no account is held.
    void stop();

    bool isActive() const { return m_phase != Phase::Idle && m_phase != Phase::Done; }
    // The account the server says the bot is logged in to (900); empty otherwise.
    QByteArray account() const { return m_account; }

signals:
    // 900: logged in to this account.
    void loggedIn(const QByteArray &account);
    // The login did not succeed; the text says why, in the server's words where it gave any.
    void failed(const QString &why);

private:
    enum class Phase { Idle, Listing, Requesting, Authenticating, Done };

    void listed(const QByteArray &capabilities);
    void sendCredentials();
    void finish();
    void fail(const QString &why);
    void timedOut();
    QByteArray mechanismName() const;

    Sender m_send;
    Intervals m_intervals;
    Credentials m_credentials;
    Phase m_phase = Phase::Idle;
    QByteArray m_offered; // the capabilities of CAP LS, over all its lines
    QByteArray m_account;
    QTimer m_timer;
};
