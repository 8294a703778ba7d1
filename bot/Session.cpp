// SPDX-License-Identifier: GPL-3.0-or-later
#include "bot/Session.h"

#include "common/AppError.h"
#include "bot/ChannelKeeper.h"
#include "bot/ClientCertificate.h"
#include "bot/IRC.h"
#include "bot/IdentResponder.h"
#include "bot/InfoBox.h"
#include "bot/ServerLine.h"
#include "bot/ServerText.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QTimer>

#include <cstring>
#include <utility>

namespace {
const QString StatusOffline = QStringLiteral("Status: Offline");
const QString StatusOnline = QStringLiteral("Status: Online");
const QString StatusConnecting = QStringLiteral("Status: Connecting");

double Jitter()
{
    return QRandomGenerator::global()->generateDouble();
}

QString Latin1(QByteArrayView bytes)
{
    return QString::fromLatin1(bytes.data(), bytes.size());
}

// A text made of the server's words (a refusal, an error string) as one safe line.
QString Visible(const QString &text)
{
    return VisibleText(text.toLatin1(), 400);
}
} // namespace

Session::Session(const TProfile &profile, quint16 identPort, QObject *parent)
    : QObject(parent),
      m_profile(profile),
      IdentServer(new IdentResponder(identPort, this)),
      m_link(new IrcLink(
          [this](const QByteArray &line) {
              try {
                  HandleLine(line);
              } catch (const AppError &e) {
                  reportLater(e.message());
              }
          },
          this)),
      m_nicks(new NickKeeper(profile, *m_link, this)),
      m_channel(new ChannelKeeper(profile, *m_link, {m_timeouts.rejoin, m_timeouts.joinRetry},
                                  [this] { return m_clock.elapsed(); }, Jitter, this)),
      // The login's lines wait in the queue like the others, and it learns
      // their numbers there: its wait for the server runs from when they were
      // written (IrcLink::linesLeft). Only its abort goes ahead.
      m_login(new AccountLogin({[this](const QByteArray &lines) {
                                    const qint64 first = m_link->lastQueued() + 1;
                                    m_link->send(lines);
                                    return AccountLogin::Queued{first, m_link->lastQueued()};
                                },
                                [this](const QByteArray &line) { m_link->sendAhead(line); },
                                [this](const AccountLogin::Queued &lines) { m_link->withdraw(lines.first, lines.last); }},
                               this)),
      m_guard([this] { return m_clock.elapsed(); }),
      m_watch(new LinkWatch(this)),
      m_reconnect(m_timeouts.reconnect, [this] { return m_clock.elapsed(); }, Jitter),
      m_reconnectTimer(new QTimer(this)),
      m_countdownTimer(new QTimer(this)),
      m_status(StatusOffline)
{
    m_clock.start();
    connect(m_link, &IrcLink::connected, m_watch, &LinkWatch::start);
    connect(m_link, &IrcLink::established, this, &Session::login);
    connect(m_link, &IrcLink::linesRead, m_watch, &LinkWatch::lineReceived);
    connect(m_link, &IrcLink::closed, this, [this] {
        // A TLS connection that ends in its handshake was never made: that is a
        // failed attempt, which leaves the window as Online left it.
        if (m_link->isEstablished())
            IRCClientDisconnect();
        else
            endConnection();
    });
    connect(m_link, &IrcLink::failed, this, &Session::IRCClientError);
    connect(m_link, &IrcLink::droppedLinesChanged, this, &Session::droppedLinesChanged);
    connect(m_link, &IrcLink::droppedLinesChanged, this, &Session::noteDropped);
    connect(m_nicks, &NickKeeper::exhausted, this, &Session::failRegistration);
    connect(m_channel, &ChannelKeeper::refused, this,
            [this](const QByteArray &line) { reportRefusal(IRC::CommandOf(line), line); });
    connect(m_channel, &ChannelKeeper::presenceChanged, this, &Session::detailsChanged);
    connect(m_channel, &ChannelKeeper::gaveUp, this, [this](const QString &why) {
        note(SessionEvent::Kind::Refused, Visible(why));
        reportLater(why);
    });
    connect(m_login, &AccountLogin::failed, this, &Session::loginFailed);
    connect(m_login, &AccountLogin::loggedIn, this, [this](const QByteArray &account) {
        note(SessionEvent::Kind::LoggedIn, QStringLiteral("Logged in to the account %1").arg(VisibleText(account)));
        emit viewChanged();
    });
    connect(m_login, &AccountLogin::loggedOut, this, [this] { emit viewChanged(); });
    connect(m_link, &IrcLink::linesLeft, m_login, &AccountLogin::linesWritten);
    connect(m_watch, &LinkWatch::pingDue, m_link, &IrcLink::ping);
    connect(m_watch, &LinkWatch::lost, this, &Session::linkLost);
    m_reconnectTimer->setSingleShot(true);
    connect(m_reconnectTimer, &QTimer::timeout, this, &Session::connectAgain);
    connect(m_countdownTimer, &QTimer::timeout, this, &Session::showCountdown);
    setTimeouts(m_timeouts);
}

// The link, a child, lets a QUIT still on its way reach the server when it goes.
Session::~Session() = default;

void Session::setTimeouts(const Timeouts &timeouts)
{
    m_timeouts = timeouts;
    m_reconnect = RetrySchedule(timeouts.reconnect, [this] { return m_clock.elapsed(); }, Jitter);
    m_channel->setPolicies({timeouts.rejoin, timeouts.joinRetry});
    m_watch->setIntervals(timeouts.link);
    m_countdownTimer->setInterval(timeouts.countdownTickMs);
    m_login->setIntervals(timeouts.login);
}

void Session::setConnectionSettings(const ConnectionSettings &settings)
{
    m_nextSettings = settings;
    m_guard.setRules({settings.FloodCommands, settings.FloodSeconds, settings.IgnoreSeconds, settings.RepeatSeconds,
                      settings.IgnoreMasks});
}

void Session::setGuardClock(CommandGuard::Clock clock)
{
    const CommandGuard::Rules rules = m_guard.rules();
    m_guard = CommandGuard(std::move(clock));
    m_guard.setRules(rules);
}

QByteArrayList Session::channelsIn() const
{
    return m_channel->inChannels();
}

void Session::setOnlineEnabled(bool enabled)
{
    // While a reconnection is due, Offline is the one way out.
    setButtons(enabled && !m_waiting, m_offlineEnabled);
}

void Session::OnlineButtonClick()
{
    const QString server = QString::fromLatin1(m_profile.Server);
    const quint16 port = m_profile.Port;
    if (isConnected() && (server.compare(m_host, Qt::CaseInsensitive) != 0 || port != m_port))
        throw AppError(QStringLiteral("Cannot change the server or port while connected"));
    m_host = server;
    m_port = port;

    try {
        IdentServer->start();
    } catch (const AppError &) {
        // Not permitted (no root, no capability) will not change by waiting;
        // servers take a bot without ident, so go on and say how to mend it.
        if (IdentServer->failure() == IdentResponder::Failure::NotPermitted)
            note(SessionEvent::Kind::NoIdent, IdentServer->withoutIdentText());
        else if (!m_identOptional)
            throw;
    }

    if (!isConnected()) {
        // The user's own Online: a fresh start, whatever came before.
        cancelWait();
        m_series = false;
        m_userOffline = false;
        m_throttled = false;
        m_reconnect.reset();
        const ServerText target = ParseServerText(server);
        if (target.host.trimmed().isEmpty()) {
            IRCClientDisconnect();
            throw AppError(QStringLiteral("No server address given"));
        }
        try {
            prepareLogin(m_nextSettings, target.tls, true);
            startConnection(target, false);
        } catch (const AppError &) {
            // Nothing was sent: the window stays as before Online.
            IdentServer->stop();
            IRCClientDisconnect();
            throw;
        }
    }
    setButtons(false, true);
}

// Checks before each attempt that the login can be made, before anything is
// sent: credentials never travel in the clear. The PLAIN password is asked
// for at the user's Online and kept for the reconnections that follow.
// Throws AppError.
void Session::prepareLogin(const ConnectionSettings &settings, bool tls, bool online)
{
    if (online)
        m_password.clear();
    if (settings.Mechanism == LoginMechanism::None)
        return;
    if (!tls) {
        throw AppError(QStringLiteral("The account login is sent only over TLS: begin the server with \"%1\" "
                                      "(and use the server's TLS port, often 6697)")
                           .arg(TlsPrefix));
    }
    if (settings.Mechanism == LoginMechanism::Plain) {
        if (settings.Account.isEmpty())
            throw AppError(QStringLiteral("No account name given for the login"));
        if (m_password.isEmpty() && m_passwordSource)
            m_password = m_passwordSource();
        if (m_password.isEmpty())
            throw AppError(QStringLiteral("No password given for the login to the account \"%1\"")
                               .arg(QString::fromUtf8(settings.Account)));
    }
}

// A new attempt on a socket of its own; nothing of the last connection is
// kept. The client certificate of an EXTERNAL login is read for this
// connection only. Throws AppError.
void Session::startConnection(const ServerText &server, bool automatic)
{
    m_link->renew(server.tls);
    m_login->stop();
    if (server.tls && m_nextSettings.Mechanism == LoginMechanism::External)
        m_link->useClientCertificate(ReadClientCertificate(m_nextSettings.CertificateFile, m_nextSettings.KeyFile));
    endConnection();
    m_settings = m_nextSettings;
    m_nicks->begin(m_settings.AltNick);
    m_channel->begin(m_settings.Reconnect, m_settings.Channels);
    m_guard.setCaseMapping(CommandGuard::CaseMapping::Rfc1459);
    m_quitting = false;
    m_reported.clear();
    m_closeReason.clear();
    m_closedNoted = false;
    m_endNoted = false;
    m_autoAttempt = automatic;
    m_forGood = false;
    m_reconnect.noteTry();
    note(SessionEvent::Kind::Connecting, QStringLiteral("Connecting to %1 port %2%3")
                                             .arg(server.host)
                                             .arg(m_port)
                                             .arg(server.tls ? QStringLiteral(" (TLS)") : QString()));
    m_link->connectTo(server.host, m_port, m_settings.PaceOutput);
}

// The connection is made (on TLS, its handshake too): NICK and USER, behind
// the opening of the account login when there is one.
void Session::login()
{
    m_series = true;
    note(SessionEvent::Kind::Connected, QStringLiteral("Connected to %1 port %2").arg(ParseServerText(m_host).host).arg(m_port));
    QByteArray lines;
    if (m_settings.Mechanism != LoginMechanism::None && m_link->isTls())
        lines = m_login->begin({m_settings.Mechanism, m_settings.Account, m_password});
    m_link->send(lines + IRC::MakeLogin(m_nicks->nick(), Product::Name, Product::Banner));
}

// Nothing of a connection outlives it: queued lines would reach the next
// server out of their context.
void Session::endConnection()
{
    m_link->forget();
    m_login->stop();
    m_nicks->stop();
    m_watch->stop();
    // Registered long enough to count as a success: the next reconnection
    // starts from the first delay. Told at the end, not by a timer, so a
    // healthy connection wakes the program for nothing.
    if (!m_stableAt.isForever() && m_stableAt.hasExpired())
        m_reconnect.reset();
    m_stableAt = QDeadlineTimer(QDeadlineTimer::Forever);
    m_channel->stop();
}

// The reconnection's own Online, with the current profile.
void Session::connectAgain()
{
    cancelWait();
    const QString server = QString::fromLatin1(m_profile.Server);
    const ServerText target = ParseServerText(server);
    if (target.host.trimmed().isEmpty()) {
        m_series = false;
        setView(StatusOffline, true, false);
        reportLater(QStringLiteral("No server address given"));
        return;
    }
    m_host = server;
    m_port = m_profile.Port;
    try {
        IdentServer->start();
    } catch (const AppError &) {
        // Port 113 taken meanwhile: the server then shows the user name with
        // a "~", which is no reason to stay away.
    }
    setView(StatusConnecting, false, true);
    try {
        prepareLogin(m_nextSettings, target.tls, false);
        startConnection(target, true);
    } catch (const AppError &e) {
        // The login's settings or files changed meanwhile: no later try mends that.
        m_series = false;
        IdentServer->stop();
        setView(StatusOffline, true, false);
        reportLater(e.message());
    }
}

// A connection made since Online ended without the user asking, and nothing
// said that another try is in vain.
bool Session::mayReconnect() const
{
    return m_settings.Reconnect && m_series && !m_userOffline && !m_forGood;
}

// Schedules the next attempt and shows the countdown; false when none follows.
bool Session::reconnectLater()
{
    if (!mayReconnect())
        return false;
    const qint64 delay = m_reconnect.nextDelay(std::exchange(m_throttled, false) ? m_timeouts.throttledMs : 0);
    if (delay == RetrySchedule::GiveUp)
        return false;
    m_waiting = true;
    note(SessionEvent::Kind::Reconnecting, QStringLiteral("Reconnecting in %1 s").arg((delay + 999) / 1000));
    m_reconnectAt = QDeadlineTimer(delay);
    m_reconnectTimer->start(int(qMin<qint64>(delay, 24 * 3600 * 1000)));
    m_countdownTimer->start();
    showCountdown();
    return true;
}

void Session::cancelWait()
{
    m_waiting = false;
    m_reconnectTimer->stop();
    m_countdownTimer->stop();
}

void Session::showCountdown()
{
    if (!m_waiting)
        return;
    const qint64 seconds = (m_reconnectAt.remainingTime() + 999) / 1000;
    setView(QStringLiteral("Status: Reconnecting in %1 s").arg(seconds), false, true);
}

// Closes the current attempt or connection without waiting for anyone and
// without its events: the caller decides what follows.
void Session::dropClient()
{
    m_link->drop();
    endConnection();
}

// An attempt of a reconnection ended in a way no later attempt can mend: the
// window goes back to offline, from where the user decides.
void Session::endSeriesForGood(const QString &why)
{
    endsForGood(why);
    if (m_autoAttempt)
        setView(StatusOffline, true, false);
}

// Ends the connection without a disconnect event; the window stays as after
// a failed attempt, and no reconnection follows.
void Session::closeForGood(const QString &why)
{
    endSeriesForGood(why);
    endConnection();
    m_link->closeQuietly();
}

// Silence after a PING, or no registration in time.
void Session::linkLost(const QString &why)
{
    note(SessionEvent::Kind::LinkLost, why);
    m_closedNoted = true;
    dropClient();
    if (reconnectLater())
        return;
    setView(StatusOffline, true, false);
    reportLater(why);
}

// A login that failed goes on unauthenticated, unless the profile requires
// it: then the connection ends for good, as another try fails alike.
void Session::loginFailed(const QString &why)
{
    note(SessionEvent::Kind::LoginFailed, Visible(why));
    reportLater(why);
    if (m_settings.RequireLogin)
        closeForGood(QStringLiteral("the login is required"));
}

void Session::OfflineButtonClick()
{
    m_userOffline = true;
    m_series = false;
    // A reconnection that waits or is under way ends here: the user asked to stay away.
    const bool ownAttempt = m_waiting || (m_autoAttempt && !isConnected());
    cancelWait();
    if (ownAttempt && !isConnected())
        dropClient();
    m_channel->hold();
    // What still waits is dropped: the user asked to leave now.
    m_link->discardQueued();
    m_nicks->stop();
    if (isConnected())
        m_quitting = true;
    if (isConnected() || ownAttempt)
        note(SessionEvent::Kind::Offline, isConnected() ? QStringLiteral("Going offline: QUIT sent")
                                                        : QStringLiteral("Going offline"));
    m_link->sendAhead(IRC::MakeQuit(QByteArray("\x02\x03" "8,1 ") + Product::Banner));
    IdentServer->stop();
    if (isConnected())
        m_link->close(); // closes once the QUIT is out
    if (ownAttempt)
        setView(StatusOffline, true, false);
    else
        setStatus(StatusOffline);
}

void Session::IRCClientDisconnect()
{
    const QString ended = m_quitting ? QStringLiteral("the bot quit") : QStringLiteral("the server closed it");
    noteClosed(m_closeReason.isEmpty() ? ended : m_closeReason, true);
    endConnection();
    if (reconnectLater())
        return;
    setView(StatusOffline, true, false);
}

void Session::IRCClientError(QAbstractSocket::SocketError error)
{
    if (error == QAbstractSocket::RemoteHostClosedError && m_link->isEstablished())
        return; // an ordinary end of the connection: the disconnect handler covers it
    // A refused certificate or a failed handshake stays refused however often asked.
    const bool handshake = m_link->isTls() && !m_link->isEstablished()
        && (error == QAbstractSocket::SslHandshakeFailedError || error == QAbstractSocket::RemoteHostClosedError);
    if (handshake) {
        const QStringList why = m_link->certificateErrors();
        endSeriesForGood(Visible(why.isEmpty() ? m_link->errorString() : why.join(QStringLiteral("; "))));
    }
    noteClosed(Visible(m_link->errorString()), m_link->isEstablished());
    // A broken connection or a failed attempt of a reconnection: another try
    // later, quietly, as the countdown says what happens.
    if (mayReconnect()) {
        dropClient();
        if (reconnectLater())
            return;
    }
    switch (error) {
    case QAbstractSocket::RemoteHostClosedError:
        break; // closed in the TLS handshake: the attempt failed
    case QAbstractSocket::HostNotFoundError:
        IRCClientDisconnect();
        break;
    case QAbstractSocket::SslHandshakeFailedError:
        if (const QStringList why = m_link->takeCertificateErrors(); !why.isEmpty()) {
            reportLater(why.join(u'\n'));
            return;
        }
        break;
    default:
        break;
    }
    reportLater(m_link->errorString());
}

void Session::HandleLine(const QByteArray &line)
{
    // Views into the line: most lines are channel talk that needs no copy.
    const QByteArrayView command = IRC::CommandOf(line);
    // Channel talk first, as most lines are. A PRIVMSG line starts with its
    // sender, so none of what follows would take it: it is no PING, no ERROR
    // and no numeric, the login takes only its own commands and numerics, and
    // the server's words below exclude it.
    if (IRC::IsWord(command, "PRIVMSG")) {
        commandTyped(line);
        return;
    }
    if (IRC::IsPing(line))
        m_link->sendAhead(IRC::MakePong(line));
    if (m_settings.Mechanism != LoginMechanism::None && m_login->handleLine(line))
        return;
    // Words of the server that bear on the next reconnection.
    if (ServerLine::FromServer(line) && ServerLine::SaysThrottled(line))
        m_throttled = true;
    if (command == "422" || command == "376")
        greetingEnded();
    if (ServerLine::IsError(line, command))
        serverError(line);
    else if (ServerLine::IsNumeric(command))
        handleNumeric(command, line);
    else if (command == "KICK") {
        noteChannelLine(command, line);
        m_channel->kicked(IRC::ParamsOf(line), IRC::NickOf(line), m_nicks->nick());
    } else if (command == "JOIN" && m_nicks->isOwn(IRC::NickOf(line))) {
        noteChannelLine(command, line);
        if (const QList<QByteArrayView> params = IRC::ParamsOf(line); !params.isEmpty())
            m_channel->joined(params[0]);
    } else if (command == "PART" && m_nicks->isOwn(IRC::NickOf(line))) {
        if (const QList<QByteArrayView> params = IRC::ParamsOf(line); !params.isEmpty())
            m_channel->parted(params[0]);
    } else if (command == "NICK") {
        const bool had = m_nicks->hasOwn();
        m_nicks->renamed(IRC::NickOf(line), IRC::TextOf(line));
        if (!had && m_nicks->hasOwn())
            note(SessionEvent::Kind::NickRegained, QStringLiteral("Regained the nick %1").arg(VisibleText(m_nicks->nick())));
    }
}

// Joins and kicks of the bot itself, as events; a join after a kick from the
// same channel is a rejoin.
void Session::noteChannelLine(QByteArrayView command, const QByteArray &line)
{
    const QList<QByteArrayView> params = IRC::ParamsOf(line);
    if (params.isEmpty())
        return;
    const QByteArray channel = params[0].toByteArray().toLower();
    if (command == "JOIN") {
        const bool again = m_kickedFrom.removeAll(channel) > 0;
        note(again ? SessionEvent::Kind::Rejoined : SessionEvent::Kind::Joined,
             (again ? QStringLiteral("Rejoined %1") : QStringLiteral("Joined %1")).arg(VisibleText(params[0])));
        return;
    }
    if (params.size() < 2 || !m_nicks->isOwn(params[1]))
        return;
    if (!m_kickedFrom.contains(channel))
        m_kickedFrom += channel;
    note(SessionEvent::Kind::Kicked, QStringLiteral("Kicked from %1 by %2: %3")
                                         .arg(VisibleText(params[0]), VisibleText(IRC::NickOf(line)),
                                              params.size() > 2 ? VisibleText(params[2]) : QString()));
}

// The end of the greeting (376, or 422 without a message of the day).
void Session::greetingEnded()
{
    IdentServer->stop();
    m_channel->join();
    setStatus(StatusOnline);
}

void Session::serverError(const QByteArray &line)
{
    if (!m_quitting)
        m_closeReason = Visible(ServerLine::RefusalText(line));
    if (ServerLine::NamesBan(line))
        endsForGood(Visible(ServerLine::RefusalText(line)));
    // Followed by a reconnection, the countdown says enough: a box per
    // connection would pile up over a night of a flaky network.
    if (!m_quitting && !mayReconnect())
        reportRefusal("ERROR", line);
}

void Session::handleNumeric(QByteArrayView command, const QByteArray &line)
{
    const QList<QByteArrayView> params = IRC::ParamsOf(line);
    if (command == "001") {
        m_nicks->welcomed(params);
        note(SessionEvent::Kind::Registered, QStringLiteral("Registered as %1").arg(VisibleText(m_nicks->nick())));
        m_watch->registered();
        m_stableAt = QDeadlineTimer(m_timeouts.stableMs);
        m_login->registered();
    } else if (command == "004") {
        if (params.size() > 2)
            m_link->setPaceModel(PaceModel::ForServer(params[2]));
    } else if (command == "005") {
        m_nicks->supported(params);
        for (const QByteArrayView token : params)
            if (token.startsWith("CASEMAPPING="))
                m_guard.setCaseMapping(CommandGuard::CaseMappingOf(token.sliced(12)));
    } else if (ServerLine::RefusesNick(command)) {
        m_nicks->nickRefused(command, line);
    } else if (ServerLine::RefusesForGood(command)) {
        endsForGood(Visible(ServerLine::RefusalText(line)));
        reportRefusal(command, line);
    } else if (ServerLine::RefusesJoin(command)) {
        m_channel->joinRefused(line);
    }
}

// No nick the server takes: the attempt failed. The window stays as after a
// failed attempt; the connection is closed without a disconnect event.
void Session::failRegistration(const QByteArray &line)
{
    reportRefusal(IRC::CommandOf(line), line);
    closeForGood(QStringLiteral("no nickname was free"));
}

void Session::commandTyped(const QByteArray &line)
{
    const QByteArrayView textView = IRC::TextOf(line);
    // CTCP is never a command text, whatever it holds.
    if (textView.startsWith('\x01')) {
        ctcpAsked(line, textView);
        return;
    }
    // The lookup gets an array of its own, as it may keep the text. It is
    // written into the same buffer line after line, which allocates only when
    // the buffer is too small or the lookup kept the last text (shared).
    m_text.resize(textView.size());
    if (!textView.isEmpty())
        std::memcpy(m_text.data(), textView.data(), size_t(textView.size()));
    const QByteArray &text = m_text;
    const bool info = text == "!info";
    // Held const: a range-for over a non-const temporary list detaches it,
    // which allocates even when the list is empty, as it is for most lines.
    const QByteArrayList stored = m_replies ? m_replies(text) : QByteArrayList();
    if (!info && stored.isEmpty())
        return; // chatter: nothing more is looked at
    Reply reply;
    if (!replyRoute(line, reply) || !guardLets(line, reply.channel, text))
        return;
    if (info)
        for (const QByteArray &boxLine : InfoBox())
            sendReply(reply, boxLine);
    SendCommandReply(reply, stored);
    note(SessionEvent::Kind::Answered,
         QStringLiteral("Answered %1 for %2 %3")
             .arg(VisibleText(text, 60), VisibleText(IRC::PrefixOf(line), 120),
                  reply.notice ? QStringLiteral("privately") : QStringLiteral("in ") + VisibleText(reply.channel, 60)));
}

// CTCP queries (a PRIVMSG text in \x01) get their answers by NOTICE to the
// sender, as CTCP has them, under the guard's flood rule; ACTION and the
// queries the bot does not know are left alone.
void Session::ctcpAsked(const QByteArray &line, QByteArrayView text)
{
    QByteArrayView body = text.sliced(1);
    if (body.endsWith('\x01'))
        body.chop(1);
    const qsizetype space = body.indexOf(' ');
    const QByteArray query = (space < 0 ? body : body.first(space)).toByteArray().toUpper();
    const QByteArrayView argument = space < 0 ? QByteArrayView() : body.sliced(space + 1);
    QByteArray answer;
    if (query == "VERSION")
        answer = QByteArray(Product::Name) + ' ' + QByteArray(Product::Version).sliced(sizeof("Version ") - 1);
    else if (query == "PING")
        answer = argument.isEmpty() ? QByteArray() : argument.toByteArray();
    else if (query == "TIME")
        answer = QDateTime::currentDateTime().toString(Qt::RFC2822Date).toLatin1();
    else if (query == "CLIENTINFO")
        answer = "CLIENTINFO PING TIME VERSION";
    else
        return;
    Reply reply;
    if (!replyRoute(line, reply) || !guardLets(line, QByteArray(), query))
        return;
    // The sender alone, wherever it asked.
    const QByteArray nick = IRC::NickOf(line).toByteArray();
    const QByteArray ctcp = '\x01' + query + (answer.isEmpty() ? QByteArray() : ' ' + answer) + '\x01';
    m_link->send(IRC::MakeNotice(nick, ctcp.left(IRC::MaxPrivMsgText(nick))));
    note(SessionEvent::Kind::Answered,
         QStringLiteral("Answered CTCP %1 for %2").arg(VisibleText(query, 20), VisibleText(IRC::PrefixOf(line), 120)));
}

bool Session::replyRoute(const QByteArray &line, Reply &reply) const
{
    if (ServerLine::FromServer(line) || m_nicks->isOwn(IRC::NickOf(line)))
        return false;
    const QList<QByteArrayView> params = IRC::ParamsOf(line);
    const QByteArrayView target = params.isEmpty() ? QByteArrayView() : params[0];
    if (!target.isEmpty() && m_channel->isOwn(target)) {
        reply.target = target.toByteArray();
        reply.channel = reply.target;
    } else if (!target.isEmpty() && m_nicks->isOwn(target)) {
        // Said to the bot: nobody outside a channel makes it speak there.
        reply.target = IRC::NickOf(line).toByteArray();
        reply.notice = true;
    } else {
        reply.target = m_profile.Channel;
        reply.channel = reply.target;
    }
    return !reply.target.isEmpty();
}

// Asks the guard; what it holds back is said once where it matters and
// counted always.
bool Session::guardLets(const QByteArray &line, const QByteArray &channel, QByteArrayView command)
{
    const QByteArrayView prefix = IRC::PrefixOf(line);
    const CommandGuard::Verdict verdict = m_guard.check(prefix, channel, command);
    if (verdict == CommandGuard::Verdict::Answer)
        return true;
    const CommandGuard::Rules &rules = m_guard.rules();
    switch (verdict) {
    case CommandGuard::Verdict::Repeated:
        note(SessionEvent::Kind::Ignored, QStringLiteral("Not answering %1 for %2 in %3 again within %4 s")
                                              .arg(VisibleText(command, 60), VisibleText(prefix, 120),
                                                   VisibleText(channel, 60))
                                              .arg(rules.repeatSeconds));
        break;
    case CommandGuard::Verdict::StartsIgnoring:
        note(SessionEvent::Kind::Ignored,
             QStringLiteral("Ignoring %1 for %2 s: more than %3 commands within %4 s")
                 .arg(VisibleText(prefix, 120))
                 .arg(rules.ignoreSeconds)
                 .arg(rules.floodCommands)
                 .arg(rules.floodSeconds));
        break;
    case CommandGuard::Verdict::Listed:
        note(SessionEvent::Kind::Ignored, QStringLiteral("Ignoring %1: on the ignore list").arg(VisibleText(prefix, 120)));
        break;
    default:
        break;
    }
    emit detailsChanged();
    return false;
}

void Session::sendReply(const Reply &reply, const QByteArray &text)
{
    for (const QByteArray &piece : IRC::SplitText(text, IRC::MaxPrivMsgText(reply.target)))
        m_link->send(reply.notice ? IRC::MakeNotice(reply.target, piece) : IRC::MakePrivMsg(reply.target, piece));
}

// A stored reply line may be empty; IRC carries no empty message, so it goes as one space.
void Session::SendCommandReply(const Reply &reply, const QByteArrayList &stored)
{
    for (const QByteArray &storedLine : stored)
        sendReply(reply, storedLine.isEmpty() ? QByteArray(" ") : storedLine);
}

void Session::note(SessionEvent::Kind kind, const QString &text)
{
    emit happened(SessionEvent{QDateTime::currentMSecsSinceEpoch(), kind, text});
}

// Once a connection: what ends it for good is said by the first reason.
void Session::endsForGood(const QString &why)
{
    m_forGood = true;
    if (std::exchange(m_endNoted, true))
        return;
    note(SessionEvent::Kind::EndedForGood, QStringLiteral("Not reconnecting: %1").arg(why));
}

void Session::noteClosed(const QString &why, bool wasUp)
{
    if (std::exchange(m_closedNoted, true))
        return;
    note(SessionEvent::Kind::Closed,
         (wasUp ? QStringLiteral("Connection closed: %1") : QStringLiteral("Could not connect: %1")).arg(why));
}

// A flood drops lines one by one: they are told once for the whole read.
void Session::noteDropped()
{
    if (std::exchange(m_droppedPending, true))
        return;
    QMetaObject::invokeMethod(this, [this] {
        m_droppedPending = false;
        const qint64 dropped = m_link->droppedLines();
        if (dropped <= m_droppedNoted)
            return;
        note(SessionEvent::Kind::Dropped, QStringLiteral("%1 lines dropped: the send queue was full").arg(dropped - m_droppedNoted));
        m_droppedNoted = dropped;
    }, Qt::QueuedConnection);
}

// Each kind of refusal once per connection: a server that repeats itself
// must not stack message boxes.
void Session::reportRefusal(QByteArrayView key, const QByteArray &line)
{
    const QByteArray kind = key.toByteArray();
    if (m_reported.contains(kind))
        return;
    m_reported += kind;
    note(SessionEvent::Kind::Refused, Visible(ServerLine::RefusalText(line)));
    reportLater(ServerLine::RefusalText(line));
}

void Session::reportLater(const QString &message)
{
    // Queued, so the window has taken in any disconnect before the error is shown.
    QMetaObject::invokeMethod(this, [this, message] { emit errorOccurred(message); }, Qt::QueuedConnection);
}

void Session::setView(const QString &status, bool online, bool offline)
{
    if (status == m_status && online == m_onlineEnabled && offline == m_offlineEnabled)
        return;
    m_status = status;
    m_onlineEnabled = online;
    m_offlineEnabled = offline;
    emit viewChanged();
}

void Session::setStatus(const QString &status)
{
    setView(status, m_onlineEnabled, m_offlineEnabled);
}

void Session::setButtons(bool online, bool offline)
{
    setView(m_status, online, offline);
}
