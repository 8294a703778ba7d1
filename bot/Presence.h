// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The comings and goings on one connection, handed to the parts they
// concern: the bot's own JOIN, PART and KICK to the channels and the replay
// filter (when the bot came), renames to the nick, everyone's JOIN, PART,
// KICK, QUIT, NICK, ACCOUNT, MODE and NAMES to the account tracker, and
// MONITOR's 731 and 734 to the nick. One call per line; the session's
// dispatch stays short.

struct IrcMessage;
class AccountTracker;
class ChannelKeeper;
class NickKeeper;
class ReplayFilter;

class Presence
{
public:
    Presence(NickKeeper &nicks, ChannelKeeper &channels, ReplayFilter &replay, AccountTracker &accounts)
        : m_nicks(nicks), m_channels(channels), m_replay(replay), m_accounts(accounts)
    {
    }

    // True when the line was one of those above.
    bool take(const IrcMessage &message);

private:
    NickKeeper &m_nicks;
    ChannelKeeper &m_channels;
    ReplayFilter &m_replay;
    AccountTracker &m_accounts;
};
