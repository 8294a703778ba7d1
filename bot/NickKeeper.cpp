// SPDX-License-Identifier: GPL-3.0-or-later
#include "bot/NickKeeper.h"

#include "bot/IRC.h"
#include "bot/IrcMessage.h"
#include "bot/ServerLine.h"

#include <algorithm>
#include <cctype>
#include <utility>

using ServerLine::SameNick;

NickKeeper::NickKeeper(const TProfile &profile, LineSink &link, QObject *parent)
    : QObject(parent), m_profile(profile), m_link(link)
{
    m_timer.setInterval(DefaultRetryMs);
    connect(&m_timer, &QTimer::timeout, this, &NickKeeper::tryRegain);
}

void NickKeeper::begin(const QByteArray &altNick)
{
    m_altNick = altNick;
    m_nick = m_profile.Nick;
    m_regainQueued = 0;
    m_tried = {m_nick};
    m_candidate = 0;
    m_refusals = 0;
    m_nickLen = DefaultNickLen;
    m_cutTried = false;
    m_registered = false;
    m_botModeSent = false;
    m_monitor = Monitor{};
}

bool NickKeeper::isOwn(QByteArrayView nick) const
{
    return SameNick(nick, m_nick);
}

void NickKeeper::welcomed(const IrcMessage &welcome)
{
    const IrcMessage::Params &params = welcome.params;
    m_registered = true;
    if (!params.isEmpty())
        m_nick = params.first().toByteArray();
    // A server that took a longer nick allows at least that length.
    m_nickLen = qMax(m_nickLen, int(m_nick.size()));
    if (!hasOwn())
        m_timer.start();
}

void NickKeeper::supported(const IrcMessage &isupport)
{
    const IrcMessage::Params &params = isupport.params;
    // "005 nick TOKEN... :are supported by this server"
    for (qsizetype i = 1; i + 1 < params.size(); ++i) {
        const QByteArrayView token = params[i];
        if (token.startsWith("NICKLEN=")) {
            bool ok = false;
            const int length = token.sliced(8).toInt(&ok);
            if (ok && length > 0)
                m_nickLen = length;
        } else if (token.startsWith("BOT=") && token.size() > 4 && m_registered && !m_botModeSent) {
            m_botModeSent = true;
            m_link.send(IRC::MakeMode(m_nick, "+" + token.sliced(4).toByteArray()));
        }
    }
    // A longer limit may let the bot have its whole nick after all.
    if (m_registered && !hasOwn() && !m_timer.isActive())
        m_timer.start();
}

void NickKeeper::nickRefused(const IrcMessage &refusal)
{
    const QByteArrayView command = refusal.command;
    const QByteArray line = refusal.line.toByteArray();
    if (m_registered)
        return; // a refused attempt to regain the nick: the timer tries again
    // No nick at all (431), or one the server cannot read as a nick (461 NICK).
    if (++m_refusals >= MaxRefusals || command == "431" || command == "461") {
        emit exhausted(line);
        return;
    }
    if (command == "432") {
        // Erroneous: most often too long for this server. Cut once; refused again, give up.
        const QByteArray cut = m_nick.left(DefaultNickLen);
        if (m_cutTried || cut == m_nick) {
            emit exhausted(line);
            return;
        }
        m_cutTried = true;
        m_nickLen = qMin(m_nickLen, DefaultNickLen);
        m_nick = cut;
        m_tried += m_nick;
        m_link.send(IRC::MakeNick(m_nick));
        return;
    }
    tryNext();
    if (m_nick.isEmpty())
        emit exhausted(line);
}

void NickKeeper::renamed(QByteArrayView from, QByteArrayView to)
{
    if (!SameNick(from, m_nick))
        return;
    const bool had = hasOwn();
    m_nick = to.toByteArray();
    if (hasOwn())
        m_timer.stop();
    else if (m_registered && !m_timer.isActive())
        m_timer.start(); // renamed by the server (a services guest nick): ask for the own one again
    if (!had && hasOwn())
        emit happened(SessionEvent::Now(SessionEvent::Kind::NickRegained,
                                        QStringLiteral("Regained the nick %1").arg(VisibleText(m_nick))));
}

// The alternatives in turn: the alternative nick (or the nick and "_"), then
// the nick ending in 1 to 9; each cut to the server's length, and none tried
// twice. Leaves the nick empty when none is left.
void NickKeeper::tryNext()
{
    const QByteArray base = wanted();
    while (m_candidate <= 9) {
        const int index = m_candidate++;
        QByteArray candidate;
        if (index == 0)
            candidate = m_altNick.isEmpty() ? base + '_' : m_altNick;
        else
            candidate = base.left(qMax(0, int(base.size()) - 1)) + char('0' + index);
        candidate.truncate(m_nickLen);
        const bool tried = std::any_of(m_tried.cbegin(), m_tried.cend(),
                                       [&candidate](const QByteArray &nick) { return SameNick(nick, candidate); });
        // A nick never starts with a digit: with NICKLEN 1 "T1" would be a bare "1".
        if (candidate.isEmpty() || std::isdigit(uchar(candidate[0])) || tried)
            continue;
        m_nick = candidate;
        m_tried += m_nick;
        m_link.send(IRC::MakeNick(m_nick));
        return;
    }
    m_nick.clear();
}

void NickKeeper::tryRegain()
{
    if (!m_link.isUp() || !m_registered || hasOwn()) {
        m_timer.stop();
        return;
    }
    // In turn behind the paced answers, never instead of them, and only one
    // at a time: while the last NICK still waits, it will do.
    if (m_regainQueued > m_link.leftUpTo())
        return;
    m_link.send(IRC::MakeNick(wanted()));
    m_regainQueued = m_link.lastQueued();
}

// The profile's nick as this server can hold it.
QByteArray NickKeeper::wanted() const
{
    return m_profile.Nick.left(m_nickLen);
}

bool NickKeeper::hasOwn() const
{
    return SameNick(m_nick, m_profile.Nick) || SameNick(m_nick, wanted());
}

void NickKeeper::monitorSupported(const IrcMessage &isupport)
{
    const IrcMessage::Params &params = isupport.params;
    for (qsizetype i = 1; i + 1 < params.size(); ++i)
        if (params[i] == "MONITOR" || params[i].startsWith("MONITOR="))
            m_monitor.offered = true;
    // supported() may have started the timer again; MONITOR stands in for it.
    if (m_monitor.watching)
        m_timer.stop();
}

void NickKeeper::monitorOffline(const IrcMessage &offline)
{
    if (!m_monitor.watching || !m_registered || hasOwn())
        return;
    // "731 bot :nick1,nick2"; a target may come as nick!user@host.
    for (const QByteArrayView target : offline.text().toByteArray().split(',')) {
        const qsizetype bang = target.indexOf('!');
        if (SameNick(bang < 0 ? target : target.first(bang), m_monitor.nick)) {
            m_link.send(IRC::MakeNick(wanted()));
            m_regainQueued = m_link.lastQueued();
            return;
        }
    }
}

void NickKeeper::monitorRefused()
{
    if (!m_monitor.watching)
        return;
    m_monitor.offered = false;
    m_monitor.watching = false;
    if (m_registered && !hasOwn())
        m_timer.start();
}

void NickKeeper::followMonitor()
{
    if (!m_monitor.offered || !m_registered)
        return;
    if (hasOwn()) {
        if (std::exchange(m_monitor.watching, false))
            m_link.send(IRC::MakeMonitor('-', m_monitor.nick));
        return;
    }
    if (!m_monitor.watching || !SameNick(m_monitor.nick, wanted())) {
        if (m_monitor.watching)
            m_link.send(IRC::MakeMonitor('-', m_monitor.nick));
        m_monitor.nick = wanted();
        m_monitor.watching = true;
        m_link.send(IRC::MakeMonitor('+', m_monitor.nick));
    }
    m_timer.stop(); // the server tells when the nick is free
}
