// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The account login of one connection, ahead of registration: CAP
// negotiation (IRCv3 "CAP LS 302", "CAP REQ :sasl") and SASL PLAIN,
// EXTERNAL or SCRAM-SHA-256. The session sends "CAP LS 302" together with NICK and USER, as
// clients do: a server that knows CAP holds the registration until "CAP END",
// one that does not answers 421 and registers at once.
//
// Whatever happens, the negotiation ends with "CAP END" so registration is
// never held up: a server that offers no SASL, refuses the credentials or
// stays silent (services down) gives failed() with its own words, and the
// session decides whether to go on unauthenticated.
//
// The password leaves only base64-encoded in AUTHENTICATE lines (PLAIN) or
// not at all (SCRAM-SHA-256, which sends a proof of it); it is never part of
// what failed() says. Account and password are UTF-8, as SASL PLAIN (RFC
// 4616) and SCRAM (RFC 5802) carry them.
//
// SCRAM proves the server too: a server that says the login succeeded
// without the signature that only a holder of the password's keys can make
// (a bad or missing "v="), or before it sent one, gets "AUTHENTICATE *" and
// the login fails; its 900 is not taken as the bot's account until then.
//
// Its lines wait in the session's paced queue like any other, and before
// registration the strictest pace holds: long credentials can take half a
// minute to leave. So the wait for the server counts from when the login's
// last line was written (linesWritten()), not from when it was queued; the
// abort goes ahead of the queue; and once the login has given up, a late
// answer changes nothing, so what the bot holds and what it said agree.

#include "bot/ScramSha256.h"
#include "storage/ConnectionSettings.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <optional>

class AccountLogin : public QObject
{
    Q_OBJECT
public:
    struct Intervals
    {
        // No reply to CAP LS: the server does not negotiate; registration goes on.
        int capReplyMs = 5'000;
        // From when the login's last line was written to the server's next
        // step (CAP ACK, AUTHENTICATE +, the outcome).
        int saslMs = 15'000;
    };
    struct Credentials
    {
        LoginMechanism mechanism = LoginMechanism::None;
        QByteArray account; // UTF-8
        QByteArray password; // UTF-8; PLAIN and SCRAM-SHA-256 only
    };
    // The numbers the paced queue gave a text's lines (SendQueue::lastNumber());
    // none (last < first) when nothing of it waits for its turn.
    struct Queued
    {
        qint64 first = 1;
        qint64 last = 0;
    };
    // Where the login's lines go, each ended by CR LF.
    struct Wire
    {
        // Behind the lines already waiting, at the server's pace.
        std::function<Queued(const QByteArray &lines)> queue;
        // At once, ahead of every waiting line: the abort.
        std::function<void(const QByteArray &line)> ahead;
        // Takes back those of the lines that still wait.
        std::function<void(const Queued &lines)> withdraw;
    };

    // AUTHENTICATE carries at most this many bytes of base64 a line.
    static constexpr int ChunkBytes = 400;
    // The most of one SASL message from the server that is read; SCRAM's are
    // far shorter.
    static constexpr int MaxServerMessageBytes = 8 * 1024;
    // The most of a CAP LS list that is read before it counts as complete.
    static constexpr int MaxListBytes = 16 * 1024;

    // Before anything is sent: the login's settings can work on a connection
    // with or without TLS. Credentials never travel in the clear, and PLAIN
    // needs an account. Throws AppError with what to change.
    static void CheckSettings(const ConnectionSettings &settings, bool tls);
    // CheckSettings, then for PLAIN the password: the one kept, else what the
    // source gives. Throws AppError when there is none; the others need none.
    static QByteArray PasswordFor(const ConnectionSettings &settings, bool tls, const QByteArray &kept,
                                  const std::function<QByteArray()> &source);

    explicit AccountLogin(Wire wire, QObject *parent = nullptr);

    void setIntervals(const Intervals &intervals) { m_intervals = intervals; }
    // A fixed SCRAM client nonce instead of a fresh random one at each login:
    // for tests that compare the exchange byte for byte.
    void setScramNonce(const QByteArray &nonce) { m_scramNonce = nonce; }

    // The line that opens the negotiation on a new connection; starts the wait for its reply.
    QByteArray begin(const Credentials &credentials);
    // A line from the server; true when it belonged to the negotiation.
    bool handleLine(const QByteArray &line);
    // Every queued line numbered up to upTo has been written (or never will
    // be): the wait for the server starts once the login's last line is among them.
    void linesWritten(qint64 upTo);
    // The server registered the bot (001): a login still under way will not happen.
    void registered();
    // The connection is gone: nothing more is sent or signalled, and no account is held.
    void stop();

    bool isActive() const
    {
        return m_phase == Phase::Listing || m_phase == Phase::Requesting || m_phase == Phase::Authenticating;
    }
    // The account the server says the bot is logged in to (900); empty otherwise.
    QByteArray account() const { return m_account; }

signals:
    // 900: logged in to this account.
    void loggedIn(const QByteArray &account);
    // The account of an earlier 900 is not held after all: the login failed
    // (no 903 came). Not signalled when the connection ends.
    void loggedOut();
    // The login did not succeed; the text says why, in the server's words where it gave any.
    void failed(const QString &why);

private:
    // Succeeded: 903 came. GaveUp: it failed or timed out; what the server
    // says about it from then on is not taken.
    enum class Phase { Idle, Listing, Requesting, Authenticating, Succeeded, GaveUp };

    // The SCRAM steps, each answering the server's last message.
    enum class Scram { Idle, SentFirst, SentFinal, Verified };

    void listed(const QByteArray &capabilities);
    void sendCredentials();
    // One AUTHENTICATE line of the server's, of a message perhaps in pieces.
    void authenticate(QByteArrayView piece);
    void scramStep(const QByteArray &message);
    // Queues the message, base64 in pieces of ChunkBytes, "+" for an empty one.
    void sendPayload(const QByteArray &message);
    // The server's side of the exchange cannot be trusted: AUTHENTICATE *, then give up.
    void abort(const QString &why);
    // Queues lines that the server answers: the wait for its answer starts once they are written.
    void ask(const QByteArray &lines);
    void startWaiting();
    void withdrawUnwritten();
    void succeed();
    // The server goes on with the registration (CAP END); why tells the user what failed.
    void giveUp(const QString &why);
    QString failure(const QString &why) const;
    void timedOut();
    QByteArray mechanismName() const;

    Wire m_wire;
    Intervals m_intervals;
    Credentials m_credentials;
    Phase m_phase = Phase::Idle;
    QByteArray m_offered; // the capabilities of CAP LS, over all its lines
    QByteArray m_account;
    QByteArray m_incoming; // base64 of the server's message, while its pieces come
    std::optional<ScramSha256> m_scram;
    Scram m_scramStep = Scram::Idle;
    QByteArray m_scramNonce;
    Queued m_asked; // the lines of the last ask()
    bool m_unwritten = false; // some of them still wait in the queue
    qint64 m_written = 0; // the queue's lines up to this have left
    QTimer m_timer;
};
