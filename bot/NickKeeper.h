// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The bot's nick on one connection. It registers under the profile's nick; a
// refused nick (433, 436, 437) makes it try the alternatives in turn, an
// erroneous one (432, most often too long) the nick cut to 9 once; when none
// is left, or after ten refusals, or with no nick at all (431), it says so
// with exhausted() and the session gives up. Registered under another nick,
// it asks for its own again now and then, as the server's NICKLEN allows. A
// server that names a bot mode in its 005 line (BOT=) has the bot take it.
//
// The profile's nick is read live: the window can change it while online, and
// the next attempt to regain the nick asks for the new one.

#include "bot/LineSink.h"
#include "bot/SessionEvent.h"
#include "storage/Profile.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QByteArrayView>
#include <QList>
#include <QObject>
#include <QTimer>

struct IrcMessage;

class NickKeeper : public QObject
{
    Q_OBJECT
public:
    // How often the bot, registered under another nick, asks for its own again.
    static constexpr int DefaultRetryMs = 60'000;
    // Refused nicknames after which registration is given up.
    static constexpr int MaxRefusals = 10;
    // The nick length assumed until the server's 005 line names its own.
    static constexpr int DefaultNickLen = 9;

    NickKeeper(const TProfile &profile, LineSink &link, QObject *parent = nullptr);

    // Tests scale the minute down.
    void setRetryInterval(int ms) { m_timer.setInterval(ms); }

    // A new connection: the profile's nick first. altNick is the one to try
    // first when that is refused; empty, the nick and "_".
    void begin(const QByteArray &altNick);
    // The nick the bot has on the server (after 001), or the one it tries.
    QByteArray nick() const { return m_nick; }
    // The nick is the bot's current one (a line's sender or target).
    bool isOwn(QByteArrayView nick) const;
    // The bot goes by the profile's nick (or as much of it as the server allows).
    bool hasOwn() const;

    // 001: registered under the nick the server names first.
    void welcomed(const IrcMessage &welcome);
    // 005: the server's NICKLEN and BOT mode.
    void supported(const IrcMessage &isupport);
    // 431, 432, 433, 436 or 437: before registration the next nick goes out;
    // 431 and 461 (the NICK line had no nick) leave none to try.
    void nickRefused(const IrcMessage &refusal);
    // NICK from the bot's current nick: the server changed it. Back to the
    // profile's nick, that is told as an event.
    void renamed(QByteArrayView from, QByteArrayView to);
    // The connection ended, or the user leaves: no more tries to regain the nick.
    void stop() { m_timer.stop(); }

    // Registered under another nick: the timer asks for the bot's own now and then.
    bool isRegaining() const { return m_timer.isActive(); }
    // The timer's tick: asks for the profile's nick unless its last ask still
    // waits in the queue (answers waiting there never make it skip); stops
    // the timer once the link is down, the bot is not registered or has its
    // own nick.
    void tryRegain();

    // MONITOR, where the server's 005 offers it, replaces the timer: the
    // server says when the holder of the bot's nick is gone (731), and the
    // bot asks for its nick then. Without MONITOR the timer stays.
    // 005: MONITOR offered. Watching starts with followMonitor(), which the
    // session calls once its JOINs are on their way, so on a paced link the
    // watch costs the JOIN no time.
    void monitorSupported(const IrcMessage &isupport);
    // 731: these nicks went offline; the bot's own among them is asked for at once.
    void monitorOffline(const IrcMessage &offline);
    // 734: the server's list is full; the timer takes over again.
    void monitorRefused();
    // After a change of the bot's nick: watches its own while it has an
    // alternative, and stops watching once it is back.
    void followMonitor();
    // The bot's own nick is being watched by MONITOR.
    bool isMonitoring() const { return m_monitor.watching; }

signals:
    // No nick the server takes; line is the last refusal.
    void exhausted(const QByteArray &line);
    // The profile's nick regained.
    void happened(const SessionEvent &event);

private:
    void tryNext();
    QByteArray wanted() const;

    const TProfile &m_profile;
    LineSink &m_link;
    QTimer m_timer; // to regain the nick
    QByteArray m_altNick;
    QByteArray m_nick; // the nick tried or, after 001, held
    QByteArrayList m_tried;
    int m_candidate = 0; // the next alternative to try
    int m_refusals = 0;
    int m_nickLen = DefaultNickLen;
    bool m_cutTried = false; // 432 has made the bot try the nick cut to 9
    bool m_registered = false; // 001 seen
    bool m_botModeSent = false;
    struct Monitor
    {
        bool offered = false; // 005 MONITOR on this connection
        bool watching = false;
        QByteArray nick; // the nick watched
    };
    Monitor m_monitor;
    qint64 m_regainQueued = 0; // the queue's number of the last NICK that asked for the own nick
};
