// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The answering: everything between "a PRIVMSG arrived" and "these lines go
// out to this target". A command text ("!info", built in, or one the reply
// lookup knows) is answered where it was asked: in the channel it was said in
// when that is one of the bot's, privately by NOTICE to the sender when said
// to the bot's nick (nobody outside a channel makes the bot speak there), else
// in the profile's channel. CTCP VERSION, PING, TIME and CLIENTINFO are
// answered by NOTICE to the sender; a CTCP text is never a command. Lines of a
// server or of the bot itself are never answered.
//
// Every answer first passes the guard (CommandGuard); what it holds back is
// counted and said once where it matters. What was answered and what was held
// back come out of happened(). It sends through a LineSink and asks the
// session who the bot is and where (Whereabouts), so its tests need no socket.
//
// A text that matches no command whole is looked up by its first word, the
// rest being the command's arguments ("!rules please" answers as "!rules");
// "!info" is only ever the whole text. Each command's options (who may ask,
// where the answer goes, its cool-down, placeholders) come from the options
// lookup; "!commands", unless a stored command has that name, tells the asker
// privately which commands they may use. Commands planned as announcements
// are said by the Announcer, through the same road.
//
// Chatter costs two lookups at most: a line without a reply is looked at no
// further.

#include "bot/AccountTracker.h"
#include "bot/Announcer.h"
#include "bot/CommandGuard.h"
#include "bot/LineSink.h"
#include "bot/SessionEvent.h"
#include "storage/CommandOptions.h"
#include "storage/Profile.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QByteArrayView>
#include <QObject>

#include <functional>

struct IrcMessage;
struct PlaceholderValues;

class Responder : public QObject
{
    Q_OBJECT
public:
    // Gives the reply lines stored for a PRIVMSG text (empty when there are none).
    using ReplyLookup = std::function<QByteArrayList(const QByteArray &text)>;
    // The options of a command (the defaults, placeholders off, for one without).
    using OptionsLookup = std::function<CommandOptions(const QByteArray &command)>;
    // The command texts, "!info" first, as the Commands dialog lists them.
    using CommandListing = std::function<QByteArrayList()>;
    // The commands to be said on their own, and where.
    using AnnouncementPlans = Announcer::Plans;

    // Read live at each line: the nick and channels change while online.
    struct Whereabouts
    {
        std::function<bool(QByteArrayView nick)> isOwnNick;
        std::function<bool(QByteArrayView channel)> isOwnChannel;
        // The bot's nick now ($botnick); empty when not given.
        std::function<QByteArray()> ownNick;
    };

    // Where a reply goes: the target, by NOTICE or not, and the channel where
    // everyone sees it (empty for a NOTICE).
    struct Reply
    {
        QByteArray target;
        bool notice = false;
        QByteArray channel;
    };

    Responder(const TProfile &profile, LineSink &link, Whereabouts whereabouts, CommandGuard::Clock clock,
              QObject *parent = nullptr);

    void setReplyLookup(ReplyLookup lookup) { m_replies = std::move(lookup); }
    void setOptionsLookup(OptionsLookup lookup) { m_options = std::move(lookup); }
    void setCommandListing(CommandListing listing) { m_listing = std::move(listing); }
    void setAnnouncements(AnnouncementPlans plans) { m_announcer->setPlans(std::move(plans)); }
    // The services accounts of the bot's owners, for commands kept for them.
    void setOwners(const QByteArrayList &accounts) { m_owners = accounts; }
    // The announcements, for their timer's owner and for tests.
    Announcer &announcer() { return *m_announcer; }
    // Hold at once: an abuser is stopped now.
    void setRules(const GuardRules &rules) { m_guard.setRules(rules); }
    // The clock of the guard and of the announcements; tests move it
    // instead of waiting minutes.
    void setGuardClock(CommandGuard::Clock clock);
    // Asked of each command and CTCP query before anything else: true when
    // the line is replayed history, which is never answered and never
    // counts against the guard.
    using ReplayCheck = std::function<bool(const IrcMessage &message)>;
    void setReplayCheck(ReplayCheck check) { m_replayed = std::move(check); }
    // Who the users around are, as the server told (the session's tracker).
    void setAccounts(const AccountTracker *accounts) { m_accounts = accounts; }
    // Which account sent this line: an account, not logged in, or unknown;
    // never guessed from the nick.
    AccountTracker::Account senderAccount(const IrcMessage &line) const
    {
        return m_accounts ? m_accounts->accountOf(line) : AccountTracker::Account{};
    }
    // Voiced or an operator in the channel the line was said in.
    AccountTracker::Standing senderStanding(const IrcMessage &line) const
    {
        return m_accounts ? m_accounts->standingOf(line) : AccountTracker::Standing{};
    }
    // While the reply lookup runs, the same of the line it was asked for;
    // unknown and nothing outside a lookup.
    AccountTracker::Account askingAccount() const { return m_asking ? senderAccount(*m_asking) : AccountTracker::Account{}; }
    AccountTracker::Standing askingStanding() const
    {
        return m_asking ? senderStanding(*m_asking) : AccountTracker::Standing{};
    }
    // A new connection compares in rfc1459 until the server's 005 says
    // otherwise, and sends its bytes as they are until it announces UTF8ONLY.
    void begin()
    {
        m_guard.setCaseMapping(CommandGuard::CaseMapping::Rfc1459);
        m_utf8 = false;
        m_announcer->begin();
    }
    // The connection ended: no announcement until the next one.
    void end() { m_announcer->end(); }
    // 005 UTF8ONLY: the text is read as UTF-8 for the lookup where it maps to
    // Latin-1, and replies are cut so that their UTF-8 form fits a line.
    void setUtf8Only(bool on) { m_utf8 = on; }
    // 005: the server's CASEMAPPING.
    void supported(const IrcMessage &message);

    // A PRIVMSG line: answered when it is a command or a CTCP query the bot knows.
    void privmsg(const IrcMessage &message);
    // The stored reply lines of a command, where the reply goes; an empty
    // line goes as one space, as IRC carries no empty message.
    void SendCommandReply(const Reply &reply, const QByteArrayList &stored);
    // A command said by the bot on its own in one of its channels.
    void announce(const QByteArray &command, const QByteArray &channel);
    // The options file was read in part: each line it could not take, told
    // once per read of the file.
    void optionsDamaged(const QString &file, const QStringList &problems);

    // Commands not answered over the responder's life: repeats held by the
    // guard, and commands of ignored senders (flood or ignore list).
    qint64 repeatsHeld() const { return m_guard.repeatsHeld(); }
    qint64 ignoredHeld() const { return m_guard.ignoredHeld(); }

signals:
    // An answer given or a command held back.
    void happened(const SessionEvent &event);
    // repeatsHeld() or ignoredHeld() grew.
    void heldChanged();

private:
    // A command found for a text: its lookup text, its arguments, its lines.
    struct Found
    {
        QByteArrayView command;
        QByteArrayView args;
        QByteArrayList stored;
        bool info = false;
        bool listing = false;
    };
    bool find(const QByteArray &text, Found &found);
    void ctcpAsked(const IrcMessage &message, QByteArrayView text);
    bool route(const IrcMessage &message, Reply &reply) const;
    // Why the sender may not ask for a command of these options; empty when they may.
    QString mayNotAsk(const IrcMessage &message, const CommandOptions &options) const;
    bool guardLets(const IrcMessage &message, const QByteArray &channel, QByteArrayView command, int cooldown = -1);
    void sendListing(const IrcMessage &message, const Reply &reply);
    void sendReply(const Reply &reply, const QByteArray &text);
    void sendFilled(const Reply &reply, const QByteArrayList &stored, const PlaceholderValues &values);
    void note(SessionEvent::Kind kind, const QString &text);

    const TProfile &m_profile;
    LineSink &m_link;
    Whereabouts m_whereabouts;
    CommandGuard m_guard;
    ReplyLookup m_replies;
    OptionsLookup m_options;
    CommandListing m_listing;
    QByteArrayList m_owners;
    Announcer *m_announcer;
    ReplayCheck m_replayed;
    const AccountTracker *m_accounts = nullptr;
    const IrcMessage *m_asking = nullptr; // the line whose reply is being looked up
    bool m_utf8 = false;
    QByteArray m_text; // the text of the PRIVMSG being handled, its buffer reused
    QByteArray m_word; // its first word, when that is looked up
    QByteArray m_filled; // a reply line with its placeholders filled in
};
