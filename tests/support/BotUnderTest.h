// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The bot as the tests drive it: a session with a profile of its own, and a
// record, in order, of what the session told the window (view changes and
// reported errors), so tests can check which came first.
//
// It sends unpaced, as to a server that exempts it from flood limits, so the
// tests that compare what it sends get it at once; the pacing tests turn
// pacing on with pace(). It does not reconnect on its own unless a test turns
// that on with reconnect(). Its guard against abuse is off, as the tests ask
// faster and more alike than the guard lets anyone; the guard's tests turn it
// on with guard().

#include "bot/Session.h"
#include "storage/Profile.h"

#include <QStringList>

class IrcTestClient;
class ScriptedServer;

struct BotUnderTest
{
    static constexpr char Channel[] = "#tervalon";

    // identPort 0 listens for ident on a free port.
    BotUnderTest(const QByteArray &server, quint16 port, const QByteArray &nick = "TvBot",
                 const QByteArray &channel = Channel, quint16 identPort = 0);
    BotUnderTest(const BotUnderTest &) = delete;
    BotUnderTest &operator=(const BotUnderTest &) = delete;

    // {status text, "Online enabled"/"Online disabled", "Offline enabled"/"Offline disabled"}
    QStringList view() const;
    static QStringList offline() { return viewOf(QStringLiteral("Status: Offline"), true, false); }
    static QStringList connecting() { return viewOf(QStringLiteral("Status: Offline"), false, true); }
    static QStringList online() { return viewOf(QStringLiteral("Status: Online"), false, true); }
    static QStringList viewOf(const QString &status, bool online, bool offline);

    QStringList errors() const;
    // Goes online and waits (bounded) until the bot is online and the watcher,
    // in the channel before it, sees it join. Returns that JOIN line, empty
    // when it did not come.
    QByteArray enterSeenBy(IrcTestClient &watcher, int timeoutMs = 10'000);
    // Goes online against a scripted server and waits (bounded) until it has
    // received the login (LoginLines of the profile's nick), which is then
    // taken. False, with a warning of what came, when it did not come.
    bool goOnline(ScriptedServer &server);
    // Pacing on or off from the next Online, the other settings kept.
    void pace(bool on);
    // Reconnecting on its own on or off from the next Online. Off unless a
    // test turns it on, so the others see one connection per Online.
    void reconnect(bool on);
    // The guard's flood and repeat rules at their defaults, or off.
    void guard(bool on);

    ConnectionSettings settings;

    TProfile profile;
    Session session;
    QStringList events; // "view: <status>, <Online ...>, <Offline ...>" or "error: <text>"
};

// The session's waits scaled down from minutes to milliseconds, in the shape
// of the program's. Against a scripted server the link watch keeps out of the
// way of the exact bytes; against a real one it notices a paused server
// within a second, and the delays leave the server time to answer.
enum class TimeoutsFor { ScriptedServer, RealServer };
Session::Timeouts ScaledTimeouts(TimeoutsFor server);
