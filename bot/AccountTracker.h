// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Who the users sharing a channel with the bot are: their services account
// and their standing (voice, operator) in each channel.
//
// The account comes from the server only, never from a nick: the line's own
// account tag where account-tag is granted (a tagged line without it is of a
// user not logged in), else what extended-join and account-notify said of
// that user since they came, else, only when something asks and the server
// has neither capability, a WHOX "%na" (where 005 offers WHOX) or a WHOIS
// (330, or its 318 without one). Anything else is "unknown".
//
// The standing comes from NAMES (353; with multi-prefix every prefix, else
// the highest) and MODE, read by 005 PREFIX and CHANMODES.

#include "bot/LineSink.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QObject>
#include <QSet>

#include <functional>

struct IrcMessage;

class AccountTracker : public QObject
{
    Q_OBJECT
public:
    struct Account
    {
        enum class Kind : quint8 { Unknown, NotLoggedIn, LoggedIn };
        Kind kind = Kind::Unknown;
        QByteArray name; // with LoggedIn
        bool operator==(const Account &) const = default;
    };
    struct Standing
    {
        bool voiced = false; // voice or anything above it
        bool op = false; // channel operator or above
        bool operator==(const Standing &) const = default;
    };
    // The capabilities granted on this connection, asked live.
    using Has = std::function<bool(QByteArrayView capability)>;

    // Bounds a server cannot push past: people tracked (more stay unknown),
    // and questions waiting for their answer.
    static constexpr qsizetype MaxPeople = 100'000;
    static constexpr qsizetype MaxAsked = 32;
    // Channels kept per person: the bot is in few, and a server's NAMES of
    // channels it is not in cannot make a person grow without end.
    static constexpr qsizetype MaxChannels = 64;

    AccountTracker(LineSink &link, Has has, QObject *parent = nullptr);

    // A new connection: nobody is known, PREFIX and CHANMODES are RFC 1459's.
    void begin();
    // 005: PREFIX, CHANMODES, WHOX.
    void supported(const IrcMessage &isupport);
    // JOIN, PART, KICK, QUIT, NICK, ACCOUNT, MODE, 353, 354, 330, 318; the
    // bot's own nick tells its own leaving apart. True when it was one of those.
    bool take(const IrcMessage &message, QByteArrayView ownNick);

    // Which account sent this line (a PRIVMSG, or any line with a sender).
    Account accountOf(const IrcMessage &line) const;
    // The sender's standing in the channel the line went to.
    Standing standingOf(const IrcMessage &line) const;
    Standing standing(QByteArrayView channel, QByteArrayView nick) const;
    // Asks the server for this nick's account when no capability can tell
    // it; false when none is asked (a capability tells, or a question waits).
    bool ask(QByteArrayView nick);
    // The server tells each account and each logout as they happen (the
    // account tag, or account-notify): what accountOf() says is current, not
    // what was true when someone came.
    bool followsAccounts() const { return m_has("account-tag") || m_has("account-notify"); }
    // Users known in the bot's channels.
    qsizetype known() const { return m_people.size(); }

signals:
    // An answer to ask() came.
    void accountKnown(const QByteArray &nick, const AccountTracker::Account &account);

private:
    struct Person
    {
        Account account;
        QHash<QByteArray, QByteArray> modes; // folded channel -> its prefix modes ("ov")
    };
    bool tellsAccounts() const;
    Person *person(QByteArrayView nick);
    static void place(Person &person, const QByteArray &channel, const QByteArray &modes);
    void joined(const IrcMessage &message, QByteArrayView ownNick);
    void left(QByteArrayView nick, QByteArrayView channel, QByteArrayView ownNick);
    void names(const IrcMessage &message);
    void mode(const IrcMessage &message);
    void answered(QByteArrayView nick, const Account &account);

    LineSink &m_link;
    Has m_has;
    QByteArray m_prefixModes; // "ov", highest first
    QByteArray m_prefixSymbols; // "@+"
    QByteArray m_paramModes; // CHANMODES types A and B: always a parameter
    QByteArray m_setParamModes; // type C: a parameter when set
    bool m_whox = false;
    QHash<QByteArray, Person> m_people; // folded nick
    QSet<QByteArray> m_asked; // folded nicks whose question waits
    QHash<QByteArray, bool> m_whoisAccount; // folded nick -> a 330 came before its 318
};
