// SPDX-License-Identifier: GPL-3.0-or-later
#include "run/HeadlessBot.h"

#include "common/AppError.h"
#include "bot/IdentResponder.h"
#include "bot/ServerText.h"
#include "run/SignalWatch.h"
#include "run/SystemdNotify.h"
#include "storage/ProfileFolder.h"

#include <QCoreApplication>
#include <QFile>
#include <QTimer>

#include <csignal>
#include <cstdlib>
#include <unistd.h>
#include <utility>

namespace {
// The reason in an event's text after its first words ("Could not connect: ...").
QString ReasonOf(const SessionEvent &event)
{
    const qsizetype colon = event.text.indexOf(QLatin1String(": "));
    return colon < 0 ? event.text : event.text.mid(colon + 2);
}
} // namespace

HeadlessBot::HeadlessBot(const StartOptions &options, QObject *parent)
    : QObject(parent),
      m_options(options),
      m_bot(options.identPort),
      m_lines(STDERR_FILENO, EventLines::StampForEnvironment()),
      m_notify(new SystemdNotify(this)),
      m_signals(new SignalWatch(this)),
      m_identRetry(new QTimer(this)),
      m_stopWait(new QTimer(this))
{
    Session &session = m_bot.session();
    // Where the panel starts is nothing to tell.
    m_lastStatus = session.status();
    connect(&session, &Session::happened, this, &HeadlessBot::noteEvent);
    connect(&session, &Session::errorOccurred, this, &HeadlessBot::noteError);
    connect(&session, &Session::viewChanged, this, &HeadlessBot::viewChanged);
    connect(&session, &Session::stateChanged, this, &HeadlessBot::stateChanged);
    // The log file is told once per profile that it cannot be written; the bot goes on.
    connect(&m_bot.eventLog(), &EventLog::failed, this, [this](const QString &message) {
        tell(SessionEvent::Severity::Warning,
             VisibleText(message.toLatin1(), 400) + QStringLiteral(": going on without the log file"));
    });
    session.setPasswordSource([this] {
        if (m_bot.password().isEmpty())
            throw AppError(QStringLiteral("No password for the account login: give it as the credential "
                                          "\"password\" (LoadCredential=) or keep it in the keyring"));
        return m_bot.password();
    });
    session.setServerPasswordSource([this] {
        if (m_bot.serverPassword().isEmpty())
            throw AppError(QStringLiteral("No server password: give it as the credential \"server-password\" "
                                          "(LoadCredential=) or keep it in the keyring"));
        return m_bot.serverPassword();
    });
    connect(m_signals, &SignalWatch::stopAsked, this, &HeadlessBot::stop);
    m_identRetry->setInterval(1'000);
    m_identRetry->setSingleShot(true);
    connect(m_identRetry, &QTimer::timeout, this, &HeadlessBot::goOnline);
    // Stopping, the connection has a few seconds to close after the QUIT.
    m_stopWait->setSingleShot(true);
    m_stopWait->setInterval(StopWaitMs);
    connect(m_stopWait, &QTimer::timeout, this, [this] { finish(0); });
}

HeadlessBot::~HeadlessBot() = default;

void HeadlessBot::start()
{
    const QByteArray name = m_options.profile.toLatin1();
    try {
        if (!m_bot.profiles().LoadProfile(name)) {
            // Which name, and where: a service's folder is not the one a window user has in mind.
            QString folder = ProfileDir();
            folder.chop(1);
            tell(SessionEvent::Severity::Error, QStringLiteral("Profile not found: \"%1\" is not in %2")
                                                    .arg(VisibleText(name), VisibleText(QFile::encodeName(folder), 400)));
            finish(CommandLine::WrongUseStatus);
            return;
        }
    } catch (const AppError &e) {
        tell(SessionEvent::Severity::Error, VisibleText(e.message().toLatin1(), 400));
        finish(1);
        return;
    }
    tell(SessionEvent::Severity::Info, QStringLiteral("Profile: ") + VisibleText(name));
    m_bot.takeSettings([this] {
        m_identWait.start();
        goOnline();
    });
}

// Online, once the ident port can be had or the wait for it is over.
void HeadlessBot::goOnline()
{
    if (m_stopping)
        return;
    Session &session = m_bot.session();
    try {
        session.identServer()->start();
    } catch (const AppError &e) {
        // Not permitted: no wait mends that; the session goes without and says so.
        if (session.identServer()->failure() == IdentResponder::Failure::NotPermitted)
            return goOnlineNow();
        const qint64 waitMs = qint64(m_options.identWaitSeconds) * 1000;
        if (m_identWait.elapsed() < waitMs) {
            if (!std::exchange(m_identTold, true)) {
                tell(SessionEvent::Severity::Warning, QStringLiteral("%1: trying again every second for up to %2 s")
                                                          .arg(e.message())
                                                          .arg(m_options.identWaitSeconds));
            }
            m_notify->status(QStringLiteral("Waiting for the ident port %1").arg(m_options.identPort));
            m_identRetry->start();
            return;
        }
        tell(SessionEvent::Severity::Warning,
             QStringLiteral("The ident port %1 stayed taken: connecting without ident (the server shows the user "
                            "name with a \"~\")")
                 .arg(m_options.identPort));
        session.setIdentOptional(true);
    }
    goOnlineNow();
}

void HeadlessBot::goOnlineNow()
{
    Session &session = m_bot.session();
    try {
        session.OnlineButtonClick();
    } catch (const AppError &e) {
        tell(SessionEvent::Severity::Error, VisibleText(e.message().toLatin1(), 400));
        finish(1);
        return;
    }
    session.setIdentOptional(false);
    m_started = true;
    m_notify->ready();
    m_notify->status(serviceStatus());
}

// What Offline does: QUIT with its usual text; then a few seconds for the
// connection to close. A second signal ends at once.
void HeadlessBot::stop(int signalNumber)
{
    if (m_stopping) {
        finish(0);
        return;
    }
    m_stopping = true;
    m_notify->stopping();
    tell(SessionEvent::Severity::Info, QStringLiteral("Stopping on %1")
                                           .arg(signalNumber == SIGINT ? QStringLiteral("SIGINT")
                                                                       : QStringLiteral("SIGTERM")));
    m_identRetry->stop();
    try {
        m_bot.session().OfflineButtonClick();
    } catch (const AppError &e) {
        tell(SessionEvent::Severity::Error, VisibleText(e.message().toLatin1(), 400));
    }
    // An attempt still under way owes the server no QUIT, and Offline lets it
    // go on: a service stopping ends it with the program, at once.
    if (hasEnded() || m_bot.session().state() == Session::State::Connecting)
        QMetaObject::invokeMethod(this, [this] { finish(0); }, Qt::QueuedConnection);
    else
        m_stopWait->start();
}

void HeadlessBot::finish(int exitStatus)
{
    if (std::exchange(m_finished, true))
        return;
    m_stopWait->stop();
    m_identRetry->stop();
    emit finished(exitStatus);
}

// Every line goes out here: another consumer of the events (a log file)
// joins the standard error's lines at these two.
void HeadlessBot::tell(const SessionEvent &event)
{
    m_lines.write(event);
}

void HeadlessBot::tell(SessionEvent::Severity severity, const QString &text)
{
    m_lines.write(severity, text);
}

void HeadlessBot::noteEvent(const SessionEvent &event)
{
    if (event.kind == SessionEvent::Kind::Connecting)
        m_said.clear();
    // An answer changes neither the service status nor the end, and no error
    // repeats it: its line alone, as a long connection answers without end.
    if (event.kind == SessionEvent::Kind::Answered || event.kind == SessionEvent::Kind::Announced
        || event.kind == SessionEvent::Kind::Owner) {
        tell(event);
        return;
    }
    m_said += event.text;
    if (event.kind == SessionEvent::Kind::Closed || event.kind == SessionEvent::Kind::LinkLost)
        m_lastReason = event.kind == SessionEvent::Kind::LinkLost ? event.text : ReasonOf(event);
    if (event.kind == SessionEvent::Kind::EndedForGood)
        m_endedForGood = true;
    tell(event);
    // The countdown that follows it sets the status, once its deadline is known.
    if (event.kind != SessionEvent::Kind::Reconnecting)
        m_notify->status(serviceStatus());
    checkEnd();
}

// The session's errors are what the window shows in a box: most repeat an
// event just written; the others are written here, escaped as events are.
void HeadlessBot::noteError(const QString &message)
{
    const QString text = VisibleText(message.toLatin1(), 400);
    if (!m_said.contains(text)) {
        m_said += text;
        tell(SessionEvent::Severity::Error, text);
    }
    checkEnd();
}

// Panel 0's text, as a line when it changed.
void HeadlessBot::viewChanged()
{
    const Session &session = m_bot.session();
    const QString status = session.status();
    // The countdown's every second is the service status's, not a line: the
    // event of the reconnection said when it comes.
    if (status != m_lastStatus && session.state() != Session::State::Reconnecting) {
        tell(SessionEvent::Severity::Info, status);
        m_lastStatus = status;
    }
    m_notify->status(serviceStatus());
    checkEnd();
}

void HeadlessBot::stateChanged()
{
    if (m_stopping && hasEnded()) {
        finish(0);
        return;
    }
    m_notify->status(serviceStatus());
    checkEnd();
}

// Looked at after the events and errors of the same moment are out: those of
// the session come a turn of the loop later, so this waits two.
void HeadlessBot::checkEnd()
{
    if (!m_started || m_stopping || m_finished)
        return;
    QMetaObject::invokeMethod(this, [this] {
        QMetaObject::invokeMethod(this, [this] {
            if (m_finished || m_stopping || !hasEnded())
                return;
            if (!m_endedForGood)
                tell(SessionEvent::Severity::Error, QStringLiteral("Stopped: no further attempt follows"));
            m_notify->status(QStringLiteral("Stopped"));
            finish(1);
        }, Qt::QueuedConnection);
    }, Qt::QueuedConnection);
}

// Neither connected, nor connecting, nor waiting to connect again.
bool HeadlessBot::hasEnded() const
{
    const Session::State state = m_bot.session().state();
    return state == Session::State::Offline || state == Session::State::Ended;
}

// What panel 0 says, with the channel and the nick when online.
QString HeadlessBot::serviceStatus() const
{
    const Session &session = m_bot.session();
    if (m_stopping)
        return QStringLiteral("Stopping");
    if (session.state() == Session::State::Reconnecting) {
        const QString when = QStringLiteral("Reconnecting in %1 s").arg((session.reconnectInMs() + 999) / 1000);
        return m_lastReason.isEmpty() ? when : when + QStringLiteral(": ") + m_lastReason;
    }
    if (session.state() == Session::State::Online)
        return QStringLiteral("Online in %1 as %2")
            .arg(VisibleText(m_bot.profile().Channel), VisibleText(session.nick()));
    if (!m_started || !hasEnded())
        return QStringLiteral("Connecting to %1 port %2")
            .arg(ParseServerText(QString::fromLatin1(m_bot.profile().Server)).host)
            .arg(m_bot.profile().Port);
    return QStringLiteral("Offline");
}

int RunHeadless(int &argc, char **argv, const StartOptions &options)
{
    // No display: nothing may reach for one, now or in a library.
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        qunsetenv(name);
#ifdef SIGPIPE
    // A reader of standard error that went away is no reason to die.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    QCoreApplication app(argc, argv);
    HeadlessBot bot(options);
    QObject::connect(&bot, &HeadlessBot::finished, &app, &QCoreApplication::exit, Qt::QueuedConnection);
    QMetaObject::invokeMethod(&bot, &HeadlessBot::start, Qt::QueuedConnection);
    return app.exec();
}
