// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/BotUnderTest.h"

#include "tests/support/IrcTestClient.h"
#include "tests/support/LoginLines.h"
#include "tests/support/ScriptedServer.h"

#include <QDebug>

#include <QTest>

// Wraps a Session so that a test can press Online, wait for the outcome and read back what was
// signalled. Two handlers turn the session's signals into lines of events, which errors() later
// filters. The switches each change their part of settings and then hand the whole over, so
// earlier choices are kept. The waits run the event loop until a deadline, as the session works in
// this same thread's events.
BotUnderTest::BotUnderTest(const QByteArray &server, quint16 port, const QByteArray &nick,
                           const QByteArray &channel, quint16 identPort)
    : profile{"test", server, port, nick, channel}, session(profile, identPort)
{
    // The view is read when the signal arrives, so each entry keeps the state of that moment. The
    // handlers hold this, which is one reason the object must not be copied.
    QObject::connect(&session, &Session::viewChanged, &session,
                     [this] { events += QStringLiteral("view: ") + view().join(QStringLiteral(", ")); });
    QObject::connect(&session, &Session::errorOccurred, &session,
                     [this](const QString &message) { events += QStringLiteral("error: ") + message; });
    // The window enables Online once a profile is current.
    session.setOnlineEnabled(true);
    // Set directly, without reconnect(), because the guard() call that follows passes all the
    // settings on.
    settings.Reconnect = false;
    guard(false);
    pace(false);
    // Whatever the setup itself signalled is dropped, so a test's record starts empty.
    events.clear();
}

void BotUnderTest::pace(bool on)
{
    settings.PaceOutput = on;
    session.setConnectionSettings(settings);
}

void BotUnderTest::guard(bool on)
{
    // A fresh object supplies the defaults, so the rules can be turned back on after zeros have
    // overwritten them in settings.
    const ConnectionSettings defaults;
    settings.Guard.floodCommands = on ? defaults.Guard.floodCommands : 0;
    settings.Guard.repeatSeconds = on ? defaults.Guard.repeatSeconds : 0;
    session.setConnectionSettings(settings);
}

void BotUnderTest::reconnect(bool on)
{
    settings.Reconnect = on;
    session.setConnectionSettings(settings);
}

QStringList BotUnderTest::view() const
{
    return viewOf(session.status(), session.onlineEnabled(), session.offlineEnabled());
}

QStringList BotUnderTest::viewOf(const QString &status, bool online, bool offline)
{
    return {status,
            online ? QStringLiteral("Online enabled") : QStringLiteral("Online disabled"),
            offline ? QStringLiteral("Offline enabled") : QStringLiteral("Offline disabled")};
}

QStringList BotUnderTest::errors() const
{
    QStringList found;
    // The 7 characters cut off are the "error: " prefix that the constructor's handler put there.
    for (const QString &event : events)
        if (event.startsWith(QStringLiteral("error: ")))
            found += event.mid(7);
    return found;
}

QByteArray BotUnderTest::enterSeenBy(IrcTestClient &watcher, int timeoutMs)
{
    session.OnlineButtonClick();
    // All three view texts must match. The time limit applies to this wait and again to the one
    // for JOIN, so the call can take up to twice timeoutMs.
    if (!QTest::qWaitFor([this] { return view() == online(); }, timeoutMs))
        return {};
    return watcher.waitForLine(IrcTestClient::command("JOIN"), timeoutMs);
}

bool BotUnderTest::goOnline(ScriptedServer &server)
{
    session.OnlineButtonClick();
    const QByteArray login = LoginLines(profile.Nick);
    if (!server.waitForConnection()
        || !QTest::qWaitFor([&] { return server.received() == login; }, ScriptedServer::TimeoutMs)) {
        qWarning() << "no login; the server got" << server.received();
        return false;
    }
    // Taking the login out lets the test compare only what the bot sends afterwards.
    server.takeReceived();
    return true;
}

Session::Timeouts ScaledTimeouts(TimeoutsFor server)
{
    Session::Timeouts t;
    // The braced values are matched by position, so a change in the order of the members would
    // change their meaning.
    t.link = {5'000, 5'000, 5'000};
    t.reconnect = {50, 400, 2, 0.2, 3, 1'500, false, 0};
    t.stableMs = 5'000;
    t.throttledMs = 900;
    t.rejoin = {50, 50, 1, 0.0, 3, 3'000, true, 0};
    t.joinRetry = {50, 400, 2, 0.0, 0, 0, false, 3};
    t.countdownTickMs = 100;
    t.errorCloseMs = 300;
    // Only the fields named here differ for a real server; the rest, such as stableMs and
    // countdownTickMs, keep the values above.
    if (server == TimeoutsFor::RealServer) {
        t.link = {600, 600, 3'000};
        t.reconnect.firstMs = 200;
        t.reconnect.longestMs = 800;
        t.reconnect.windowMs = 3'000;
        t.throttledMs = 2'000;
        t.rejoin.firstMs = 200;
        t.rejoin.longestMs = 200;
        t.rejoin.windowMs = 5'000;
        t.joinRetry.firstMs = 100;
    }
    return t;
}
