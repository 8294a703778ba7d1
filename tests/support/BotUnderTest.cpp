// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/BotUnderTest.h"
#include "tests/support/IrcTestClient.h"

#include <QTest>

BotUnderTest::BotUnderTest(const QByteArray &server, quint16 port, const QByteArray &nick,
                           const QByteArray &channel, quint16 identPort)
    : profile{"test", server, port, nick, channel}, session(profile, identPort)
{
    QObject::connect(&session, &Session::viewChanged, &session,
                     [this] { events += QStringLiteral("view: ") + view().join(QStringLiteral(", ")); });
    QObject::connect(&session, &Session::errorOccurred, &session,
                     [this](const QString &message) { events += QStringLiteral("error: ") + message; });
    // The window enables Online once a profile is current.
    session.setOnlineEnabled(true);
    settings.Reconnect = false;
    pace(false);
    events.clear();
}

void BotUnderTest::pace(bool on)
{
    settings.PaceOutput = on;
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
    for (const QString &event : events)
        if (event.startsWith(QStringLiteral("error: ")))
            found += event.mid(7);
    return found;
}

QByteArray BotUnderTest::enterSeenBy(IrcTestClient &watcher, int timeoutMs)
{
    session.OnlineButtonClick();
    if (!QTest::qWaitFor([this] { return view() == online(); }, timeoutMs))
        return {};
    return watcher.waitForLine(IrcTestClient::command("JOIN"), timeoutMs);
}
