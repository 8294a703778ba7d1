// SPDX-License-Identifier: GPL-3.0-or-later
#include "bot/Presence.h"

#include "bot/AccountTracker.h"
#include "bot/ChannelKeeper.h"
#include "bot/IrcMessage.h"
#include "bot/NickKeeper.h"
#include "bot/ReplayFilter.h"

// Hands one received line to the parts that keep the bot's nick, channels, replay state and
// accounts, and tells the caller whether it was a presence line. The two MONITOR numerics return
// before the account tracker sees them. Every other line goes to the tracker first, and only then
// to the parts it changes.
bool Presence::take(const IrcMessage &message)
{
    const bool own = m_nicks.isOwn(message.nick);
    if (message.is("731")) {
        m_nicks.monitorOffline(message);
        return true;
    }
    if (message.is("734")) {
        m_nicks.monitorRefused();
        return true;
    }
    // Before the bot's own parts change its nick or channels: the tracker
    // tells the bot's leaving by the nick it had.
    const bool tracked = m_accounts.take(message, m_nicks.nick());
    if (message.is("KICK")) {
        if (m_nicks.isOwn(message.param(1)))
            m_replay.left(message.param(0));
        // Called for other people's kicks too, unlike the replay filter above.
        m_channels.kicked(message, m_nicks.nick());
    } else if (message.is("JOIN") && own && !message.params.isEmpty()) {
        m_replay.joined(message, message.params[0]);
        m_channels.joined(message.params[0]);
    } else if (message.is("PART") && own && !message.params.isEmpty()) {
        m_replay.left(message.params[0]);
        m_channels.parted(message.params[0]);
    } else if (message.is("NICK")) {
        m_nicks.renamed(message.nick, message.text());
        m_nicks.followMonitor();
    } else {
        // Other people's JOIN and PART also end here, so the tracker's answer stands for them.
        return tracked;
    }
    return true;
}
