// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The bot session: connects with the current profile, registers, answers pings
// and ident queries, joins its channels (the profile's and the settings'
// further ones) when the greeting ends, and answers "!info" and the user's
// commands where they were asked: in the channel they were said in, or, said
// to the bot itself, by NOTICE to the sender alone. CTCP VERSION, PING, TIME
// and CLIENTINFO are answered by NOTICE. Every answer first passes the guard
// against abuse (CommandGuard). A server text that begins with "ircs://"
// connects with TLS; the login then waits for the handshake.
//
// Every line it sends waits in a paced queue (SendQueue) unless the profile's
// settings turn pacing off; PONG and the QUIT of Offline go ahead of it. A
// refused nickname makes it try alternatives; under another nick it tries to
// regain its own now and then. The server's refusals (ERROR, bans, failed
// joins) come out of errorOccurred() with the server's own text.
//
// It stays connected on its own when the profile's settings ask for it: a
// link that went silent is pinged and, without an answer, given up; a
// connection that ended without the user asking is made again after a
// growing delay; a kick or a refused JOIN is followed by a later JOIN. Bans,
// refused certificates and exhausted nicknames end it for good, with the
// reason shown.
//
// The parts of a connection are its own classes: the socket and the way out
// (IrcLink), the nick (NickKeeper), the channels (ChannelKeeper), the login
// (AccountLogin), the owners' commands over IRC (OwnerDesk) and the answering
// with its guard (Responder). The session
// keeps what spans connections: Online and Offline, the checks before a
// login, the series of reconnections and its countdown, the reading of each
// line (parsed once, IrcMessage, and handed to the part it concerns) and the
// one funnel to the window. The
// profile's nick and channel are read live from the profile, not copied: the
// window's IRC options can change them while online, and the next JOIN, reply
// or attempt to regain the nick takes the new ones.
//
// Everything worth knowing that happens also comes out of happened(), one
// SessionEvent at a time, for the activity window, the log and the headless
// program.
//
// Where it stands is state(), told by stateChanged() on each change, for the
// programs to read. The window is a thin face on it: it shows status() and
// enables its two buttons from onlineEnabled() / offlineEnabled() whenever
// viewChanged() fires.
// The button handlers throw AppError; failures raised by socket events come out
// of errorOccurred(), after the window has been updated for them.

#include "bot/AccountLogin.h"
#include "bot/AnswersAfterReplies.h"
#include "bot/IrcLink.h"
#include "bot/LinkWatch.h"
#include "bot/NickKeeper.h"
#include "bot/OwnerDesk.h"
#include "bot/Presence.h"
#include "bot/ReconnectWait.h"
#include "bot/Responder.h"
#include "bot/RetrySchedule.h"
#include "bot/SessionEvent.h"
#include "bot/SessionState.h"
#include "bot/AttemptRoute.h"
#include "storage/ConnectionSettings.h"
#include "storage/Profile.h"

#include <QAbstractSocket>
#include <QByteArrayList>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QString>
#include <functional>
#include <optional>

class AttemptNotes;
class ChannelKeeper;
class ModernServer;
class IdentResponder;
struct IrcMessage;
class QTcpSocket;
class QTimer;
struct ServerText;

class Session : public QObject
{
    Q_OBJECT
public:
    using ReplyLookup = Responder::ReplyLookup;
    // Gives the account password for a PLAIN or SCRAM-SHA-256 login, asked at each Online of
    // the user; throws AppError when there is none (the user cancelled).
    using PasswordSource = std::function<QByteArray()>;

    static constexpr quint16 DefaultIdentPort = 113;
    // The most the session takes from the server in one read event.
    static constexpr qint64 ReadChunk = IrcLink::ReadChunk;

    // The session's long waits, in one place so tests can scale them down.
    struct Timeouts
    {
        LinkWatch::Intervals link;
        // Reconnection after an end the user did not ask for.
        RetrySchedule::Policy reconnect;
        // Registered this long, the next reconnection starts from the first delay again.
        int stableMs = 60'000;
        // The least delay after a server said it throttles the bot.
        qint64 throttledMs = 60'000;
        // Rejoin after a kick: 5 s later, at most 3 times in 5 minutes, then stay out.
        RetrySchedule::Policy rejoin{5'000, 5'000, 1, 0.0, 3, 300'000, true, 0};
        // A refused JOIN: again after 30 s, doubling to 300 s, at most 10 times.
        RetrySchedule::Policy joinRetry{30'000, 300'000, 2, 0.2, 0, 0, false, 10};
        // How often the countdown to the next attempt is shown anew.
        int countdownTickMs = 1'000;
        // CAP and SASL: 5 s for the reply to CAP LS, 15 s for the login.
        AccountLogin::Intervals login;
        // The capabilities: 5 s for each answer of the server.
        int capReplyMs = 5'000;
        // Replayed commands are told this long after the last of a join's.
        int replaySettleMs = 2'000;
        // After its ERROR a server closes the connection; one that has not
        // within this long has it closed by the bot.
        int errorCloseMs = 2'000;
    };

    explicit Session(const TProfile &profile, quint16 identPort = DefaultIdentPort, QObject *parent = nullptr);
    ~Session() override;

    // Where the answers come from (see Responder).
    void setReplyLookup(ReplyLookup lookup) { m_responder->setReplyLookup(std::move(lookup)); }
    // The answering, for what its owner gives it beyond the replies: the
    // commands' options, their list and the announcements.
    Responder &responder() { return *m_responder; }
    // Runs once per read from the server, before the read's lines are looked
    // up: the reply lookup's owner takes news of its files there, once for a
    // batch of lines rather than once a line.
    void setReadHook(std::function<void()> hook) { m_link->setReadHook(std::move(hook)); }
    void setPasswordSource(PasswordSource source) { m_passwordSource = std::move(source); }
    // Gives the server password (PASS) when the settings use one, asked at
    // each Online of the user and kept for its reconnections; throws
    // AppError when there is none.
    void setServerPasswordSource(PasswordSource source) { m_serverPasswordSource = std::move(source); }
    // A fixed SCRAM client nonce, for tests that compare the exchange byte for byte.
    void setScramNonce(const QByteArray &nonce) { m_login->setScramNonce(nonce); }
    // Trusts these certificate authorities as well as the system's on the TLS
    // connections that follow. For tests with a server of their own: the program
    // never calls it, so it trusts the system's store alone.
    void setExtraCaCertificates(const QList<QSslCertificate> &certificates)
    {
        m_link->setExtraCaCertificates(certificates);
    }
    // The profile's connection settings (alternative nick, pacing, channels).
    // Taken at the next Online that starts a connection, so a connection never
    // changes its pace, its nicks or its channels halfway; the guard's rules
    // and ignore list hold at once, for an abuser is stopped now.
    void setConnectionSettings(const ConnectionSettings &settings);
    // The clock of the STS policies' expiry, in UTC seconds; tests move it.
    void setStsClock(StsKeeper::Clock clock) { m_route->sts().setClock(std::move(clock)); }
    // The clock of the guard and the announcements; tests move it instead of
    // waiting minutes.
    void setGuardClock(CommandGuard::Clock clock) { m_responder->setGuardClock(std::move(clock)); }
    // What the owners' commands over IRC change (see OwnerDesk); the owners
    // themselves are the settings' Owners, holding at once.
    void setOwnerActions(OwnerActions *actions) { m_ownerDesk->setActions(actions); }
    // Into a further channel now, for this connection; the settings keep it for the next.
    bool joinChannel(const ChannelEntry &channel);
    // Out of a further channel now, with no rejoin.
    bool partChannel(QByteArrayView channel);
    // Milliseconds since the greeting of this connection ended; -1 when not online.
    qint64 onlineMs() const;
    // Commands answered over the session's life.
    qint64 answered() const { return m_answered; }
    // How long the bot waits between attempts to regain its nick; tests scale
    // the minute down.
    void setNickRetryInterval(int ms) { m_nicks->setRetryInterval(ms); }
    // With true, an Online whose ident port is held by another program
    // connects without ident (the server then shows the user name with a "~")
    // instead of failing; the window keeps it false and shows the error. A
    // port the program may not open at all is gone without, and said, always.
    void setIdentOptional(bool optional) { m_identOptional = optional; }
    // Takes effect for the waits that start from now on.
    void setTimeouts(const Timeouts &timeouts);
    const Timeouts &timeouts() const { return m_timeouts; }

    // Where the session stands (see SessionState).
    using State = SessionState;
    State state() const { return m_state; }

    // What the window shows.
    QString status() const { return m_status; }
    bool onlineEnabled() const { return m_onlineEnabled; }
    bool offlineEnabled() const { return m_offlineEnabled; }
    // The window's own enabling rule (a profile became current) sets Online too.
    void setOnlineEnabled(bool enabled);

    // Go online / go offline. Throw AppError on failure.
    void OnlineButtonClick();
    void OfflineButtonClick();

    // One received line, without its line end.
    void HandleLine(const QByteArray &line);

    // The client socket of the current or last attempt: a QSslSocket only for
    // "ircs://" (a plain one spares the TLS library), made anew per attempt.
    QTcpSocket *ircClient() const { return m_link->socket(); }
    IdentResponder *identServer() const { return IdentServer; }
    // Connected to the server (the connection is up and, on TLS, its handshake done).
    bool isConnected() const { return m_link->isUp(); }
    // The current attempt or connection uses TLS.
    bool isTls() const { return m_link->isTls(); }
    // The nick the bot has on the server (after 001), or the one it tries.
    QByteArray nick() const { return m_nicks->nick(); }
    // The account the server has logged the bot in to on this connection; empty otherwise.
    QByteArray account() const { return m_login->account(); }
    // The certificate the server showed in the last TLS handshake, for the
    // user who would pin it (see IrcLink::lastCertificate).
    IrcLink::SeenCertificate lastServerCertificate() const { return m_link->lastCertificate(); }
    // The IRCv3 capabilities the server granted on this connection.
    QByteArrayList capabilities() const;
    // Asked from within the reply lookup: the account that sent the line
    // being answered (never guessed from its nick).
    AccountTracker::Account askingAccount() const { return m_responder->askingAccount(); }
    // Received lines dropped as malformed (their tags), over the session's life.
    qint64 malformedLines() const;
    // Lines waiting for their turn on the paced queue.
    qsizetype queuedLines() const { return m_link->queuedLines(); }
    // Lines dropped because the queue was full, over the session's life, so
    // the user can see that replies were lost to a flood of commands.
    qint64 droppedLines() const { return m_link->droppedLines(); }
    // The channels the server confirmed the bot in, in the order joined.
    QByteArrayList channelsIn() const;
    // Commands not answered over the session's life: repeats held by the
    // guard, and commands of ignored senders (flood or ignore list).
    qint64 repeatsHeld() const { return m_responder->repeatsHeld(); }
    qint64 ignoredHeld() const { return m_responder->ignoredHeld(); }
    // Waiting to connect again on its own.
    bool isWaitingToReconnect() const { return m_wait->isWaiting(); }
    // Milliseconds until the next attempt while waiting; -1 otherwise.
    qint64 reconnectInMs() const { return m_wait->remainingMs(); }

signals:
    // state() changed; fires only on a change.
    void stateChanged(SessionState state);
    void viewChanged();
    void errorOccurred(const QString &message);
    void droppedLinesChanged(qint64 dropped);
    // What the window tells in the state's tooltip changed: the channels the
    // bot is in, or the commands held back.
    void detailsChanged();
    // One thing worth knowing happened (see SessionEvent).
    void happened(const SessionEvent &event);

private:
    // The link's events.
    void login();
    void IRCClientDisconnect();
    void IRCClientError(QAbstractSocket::SocketError error);

    QString profileGap() const;
    void startConnection(const ServerText &server, bool automatic);
    void stsOffered(const QByteArray &value);
    void upgrade(bool automatic);
    void endConnection();
    void loginFailed(const QString &why);
    void connectAgain();
    bool mayReconnect() const;
    bool reconnectLater();
    void dropClient();
    void endSeriesForGood(const QString &why);
    void endsForGood(const QString &why);
    void closeForGood(const QString &why);
    void linkLost(const QString &why);

    // The reactions to lines, beside HandleLine.
    void greetingEnded();
    void serverError(const IrcMessage &message);
    void handleNumeric(const IrcMessage &message);
    void failRegistration(const QByteArray &line);

    // An event of a part: an answer during a read waits for the read's replies.
    void tell(const SessionEvent &event);

    void setView(State state, bool online, bool offline);
    void setState(State state);
    void setButtons(bool online, bool offline);

    const TProfile &m_profile;
    IdentResponder *IdentServer;
    AttemptNotes *m_notes; // what this attempt has told
    Timeouts m_timeouts;
    QElapsedTimer m_clock; // for the retry schedules
    IrcLink *m_link; // holds IRCClient, the socket of the current attempt
    NickKeeper *m_nicks;
    ChannelKeeper *m_channel;
    AccountLogin *m_login;
    ModernServer *m_modern;
    Presence m_presence; // after the parts it hands lines to
    Responder *m_responder;
    OwnerDesk *m_ownerDesk;
    qint64 m_answered = 0;
    qint64 m_onlineSince = -1; // m_clock's time at the end of this connection's greeting
    LinkWatch *m_watch;
    bool m_identOptional = false;
    ConnectionSettings m_nextSettings;
    ConnectionSettings m_settings; // of the current connection
    PasswordSource m_passwordSource;
    QByteArray m_password; // of the PLAIN or SCRAM login, taken at Online, for the connections that follow
    PasswordSource m_serverPasswordSource;
    QByteArray m_serverPassword; // PASS, taken at Online, for the connections that follow

    // Across the connections of one Online.
    ReconnectWait *m_wait;
    bool m_series = false; // a connection was made since Online: its end may be followed by another
    bool m_userOffline = false; // Offline was pressed: nothing starts again on its own

    // Per attempt, all of it made anew when one starts.
    struct Attempt
    {
        bool automatic = false; // started by the session, not by Online
        bool forGood = false; // ended for a reason another try cannot mend
        bool quitting = false; // Offline sent QUIT: the server's ERROR is the expected goodbye
        QString closeReason; // what the server said in its ERROR before it closed
    };
    Attempt m_attempt;
    QString m_host; // the server text of the current connection, prefix included
    quint16 m_port = 0; // the profile's
    // Where each attempt goes: the profile's server, or TLS by STS.
    AttemptRoute *m_route;

    State m_state = State::Offline;
    QString m_status;
    bool m_onlineEnabled = false;
    bool m_offlineEnabled = false;
    // Every event of the parts comes through here (tell()); before any other
    // signal the answers that wait are told.
    AnswersAfterReplies m_answers;
};
