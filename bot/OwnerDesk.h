// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The owner's commands over IRC: !add, !del, !show, !join, !part, !say,
// !ignore, !unignore and !status, taken only in a private message to the bot
// from a sender whose services account is on the owners' list, and answered
// by NOTICE to that sender. Trust comes from the account the server tells
// (AccountTracker) and from nothing else: never a nick, never a host. The
// account must be one the server keeps telling, logouts included (the
// account tag, or account-notify); a server that tells neither gets every
// owner command refused with the reason, said once per connection in the
// log.
//
// With no owners, nothing here exists: every line goes on to the answering
// as before. A line from anyone not on the list, or in a channel, goes on
// too: the words are ordinary command texts then. The desk only refuses, by
// NOTICE, when it cannot tell who the sender is; a sender it can tell is no
// owner gets nothing from it but a line in the log.
//
// What a command changes is done by OwnerActions, which the program gives:
// the same stores as the dialogs, so the files stay as the window writes
// them. Its own guard holds a sender past 30 owner commands a minute; the
// channels' guard never counts them. Every owner action comes out of
// happened(): who (nick and account), what, and the result.

#include "bot/AccountTracker.h"
#include "bot/LineSink.h"
#include "bot/SessionEvent.h"
#include "storage/ConnectionSettings.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QHash>
#include <QList>
#include <QObject>

#include <functional>
#include <optional>

struct IrcMessage;

// The facts !status tells.
struct OwnerStatus
{
    qint64 onlineMs = -1; // since the greeting ended; -1 when not online
    QByteArrayList channels; // the bot is in, in the order joined
    qint64 answered = 0;
    qint64 repeatsHeld = 0;
    qint64 ignoredHeld = 0;
};

// What the owner's commands change. Each throws AppError, with the text the
// owner reads, when it cannot be done; then nothing has changed.
class OwnerActions
{
public:
    virtual ~OwnerActions() = default;
    // Makes the command with this line, or adds the line to it; the number
    // of lines it has now.
    virtual int addLine(const QByteArray &command, const QByteArray &line) = 0;
    // False when there is no such command.
    virtual bool deleteCommand(const QByteArray &command) = 0;
    // Its reply lines; nothing when there is no such command.
    virtual std::optional<QByteArrayList> showCommand(const QByteArray &command) = 0;
    // Into the channel now and on every connection after; kept in the settings.
    virtual void join(const ChannelEntry &channel) = 0;
    // Out of one of the settings' channels now and after; false when it is none of them.
    virtual bool part(const QByteArray &channel) = 0;
    // The guard's ignore list; false when the mask was already on it, or was not.
    virtual bool ignore(const QByteArray &mask) = 0;
    virtual bool unignore(const QByteArray &mask) = 0;
    virtual OwnerStatus status() const = 0;
};

class OwnerDesk : public QObject
{
    Q_OBJECT
public:
    using Clock = std::function<qint64()>; // milliseconds, monotonic

    // Read live at each line.
    struct Whereabouts
    {
        std::function<bool(QByteArrayView nick)> isOwnNick;
        // The server confirmed the bot in the channel.
        std::function<bool(QByteArrayView channel)> isIn;
    };

    // Owner commands a sender may give within a minute; more are held, said once.
    static constexpr int PerMinute = 30;
    static constexpr qint64 WindowMs = 60'000;
    // Senders the guard remembers at once; a crowd beyond them is held as one.
    static constexpr qsizetype MaxSenders = 1'000;
    // A command text, as a PRIVMSG carries it whole and a person types it.
    static constexpr int CommandMax = 50;
    // A reply line, as one received line can carry it.
    static constexpr int LineMax = 400;
    // Reply lines !show sends at most.
    static constexpr int ShowMax = 20;

    OwnerDesk(LineSink &link, const AccountTracker &accounts, Whereabouts whereabouts, Clock clock,
              QObject *parent = nullptr);

    // The services accounts of the owners; empty: no owner command exists.
    // Holds at once, so an owner taken off the list is one no more.
    void setOwners(const QByteArrayList &accounts) { m_owners = accounts; }
    void setActions(OwnerActions *actions) { m_actions = actions; }
    // True for replayed history, which is never obeyed.
    using ReplayCheck = std::function<bool(const IrcMessage &message)>;
    void setReplayCheck(ReplayCheck check) { m_replayed = std::move(check); }
    // A new connection: the refusal for want of accounts is logged again,
    // and texts are bytes as they come until the server says UTF8ONLY.
    void begin()
    {
        m_toldNoAccounts = false;
        m_utf8 = false;
    }
    // 005 UTF8ONLY: texts come as UTF-8 and are read back to the one byte a
    // character that the files keep (the link converts what goes out).
    void setUtf8Only(bool on) { m_utf8 = on; }

    // A PRIVMSG: true when it was an owner's command (or its refusal), which
    // nothing else then answers.
    bool privmsg(const IrcMessage &message);

signals:
    void happened(const SessionEvent &event);

private:
    enum class Word { None, Add, Del, Show, Join, Part, Say, Ignore, Unignore, Status };
    static Word WordOf(QByteArrayView word);
    bool isOwner(const QByteArray &account) const;
    bool guardLets(const IrcMessage &message);
    // Runs the command; the result for the log.
    QString run(Word word, const QByteArray &nick, const QByteArray &rest);
    QString addCommand(const QByteArray &nick, const QByteArray &rest);
    QString say(const QByteArray &nick, const QByteArray &rest);
    QString status(const QByteArray &nick);
    // One NOTICE to the owner, cut to what a line carries; the text for the log.
    QString tell(const QByteArray &nick, const QByteArray &text);
    void note(SessionEvent::Kind kind, const QString &text);

    LineSink &m_link;
    const AccountTracker &m_accounts;
    Whereabouts m_whereabouts;
    Clock m_clock;
    OwnerActions *m_actions = nullptr;
    ReplayCheck m_replayed;
    QByteArrayList m_owners;
    bool m_toldNoAccounts = false;
    bool m_utf8 = false;
    struct Sender
    {
        QList<qint64> asked; // within the window, oldest first
        bool toldHeld = false;
    };
    QHash<QByteArray, Sender> m_senders; // by host, lower case
};
