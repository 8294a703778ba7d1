// SPDX-License-Identifier: GPL-3.0-or-later
#include "bot/AccountTracker.h"

#include "bot/IRC.h"
#include "bot/IrcMessage.h"
#include "bot/MessageTags.h"
#include "bot/ServerLine.h"

#include <utility>

namespace {
// Nicks and channels compare as ServerLine::SameNick does: ASCII case.
QByteArray Fold(QByteArrayView name)
{
    return name.toByteArray().toLower();
}

QByteArrayView NickOf(QByteArrayView prefix)
{
    const qsizetype bang = prefix.indexOf('!');
    return bang < 0 ? prefix : prefix.first(bang);
}

// "*" (extended-join, ACCOUNT) and "0" (WHOX) say "not logged in".
AccountTracker::Account AccountFrom(QByteArrayView word, QByteArrayView none)
{
    if (word.isEmpty() || word == none)
        return {AccountTracker::Account::Kind::NotLoggedIn, {}};
    return {AccountTracker::Account::Kind::LoggedIn, word.toByteArray()};
}
} // namespace

AccountTracker::AccountTracker(LineSink &link, Has has, QObject *parent)
    : QObject(parent), m_link(link), m_has(std::move(has))
{
    begin();
}

void AccountTracker::begin()
{
    m_prefixModes = "ov";
    m_prefixSymbols = "@+";
    m_paramModes = "beIk";
    m_setParamModes = "l";
    m_whox = false;
    m_people.clear();
    m_asked.clear();
    m_whoisAccount.clear();
}

void AccountTracker::supported(const IrcMessage &isupport)
{
    const IrcMessage::Params &params = isupport.params;
    for (qsizetype i = 1; i + 1 < params.size(); ++i) {
        const QByteArrayView token = params[i];
        if (token == "WHOX") {
            m_whox = true;
        } else if (token.startsWith("PREFIX=(")) {
            // "PREFIX=(qaohv)~&@%+": modes and symbols pair up, highest first.
            const QByteArrayView pairs = token.sliced(8);
            const qsizetype close = pairs.indexOf(')');
            if (close < 0 || pairs.size() - close - 1 != close)
                continue;
            m_prefixModes = pairs.first(close).toByteArray();
            m_prefixSymbols = pairs.sliced(close + 1).toByteArray();
        } else if (token.startsWith("CHANMODES=")) {
            const QList<QByteArray> types = token.sliced(10).toByteArray().split(',');
            if (types.size() < 3)
                continue;
            m_paramModes = types[0] + types[1];
            m_setParamModes = types[2];
        }
    }
}

bool AccountTracker::tellsAccounts() const
{
    return m_has("account-tag") || m_has("extended-join") || m_has("account-notify");
}

bool AccountTracker::take(const IrcMessage &message, QByteArrayView ownNick)
{
    const QByteArrayView command = message.command;
    if (command == "JOIN") {
        joined(message, ownNick);
    } else if (command == "PART") {
        left(message.nick, message.param(0), ownNick);
    } else if (command == "KICK") {
        left(message.param(1), message.param(0), ownNick);
    } else if (command == "QUIT") {
        m_people.remove(Fold(message.nick));
    } else if (command == "NICK") {
        auto found = m_people.find(Fold(message.nick));
        if (found != m_people.end() && !message.text().isEmpty()) {
            Person person = std::move(*found);
            m_people.erase(found);
            m_people.insert(Fold(message.text()), std::move(person));
        }
    } else if (command == "ACCOUNT") {
        // account-notify: "ACCOUNT name" on login, "ACCOUNT *" on logout.
        auto found = m_people.find(Fold(message.nick));
        if (found != m_people.end())
            found->account = AccountFrom(message.param(0), "*");
    } else if (command == "MODE") {
        mode(message);
    } else if (command == "353") {
        names(message);
    } else if (command == "354") {
        // WHOX "%na": "354 bot nick account", account "0" for none.
        if (message.params.size() >= 3)
            answered(message.param(1), AccountFrom(message.param(2), "0"));
    } else if (command == "330") {
        // "330 bot nick account :is logged in as"
        if (message.params.size() >= 3 && m_asked.contains(Fold(message.param(1)))) {
            m_whoisAccount.insert(Fold(message.param(1)), true);
            answered(message.param(1), AccountFrom(message.param(2), {}));
        }
    } else if (command == "318") {
        // The end of a WHOIS: without a 330 before it, not logged in.
        const QByteArray nick = Fold(message.param(1));
        if (!m_whoisAccount.take(nick) && m_asked.contains(nick))
            answered(message.param(1), {Account::Kind::NotLoggedIn, {}});
    } else {
        return false;
    }
    return true;
}

void AccountTracker::joined(const IrcMessage &message, QByteArrayView ownNick)
{
    if (message.params.isEmpty() || ServerLine::SameNick(message.nick, ownNick))
        return; // the bot's own JOIN: NAMES tells who is there
    Person *joining = person(message.nick);
    if (!joining)
        return;
    place(*joining, Fold(message.params[0]), {});
    // extended-join: "JOIN #chan account :realname", "*" when not logged in.
    if (m_has("extended-join") && message.params.size() >= 3)
        joining->account = AccountFrom(message.params[1], "*");
}

// The person of this nick, made when new; none once the tracker is full.
AccountTracker::Person *AccountTracker::person(QByteArrayView nick)
{
    const QByteArray key = Fold(nick);
    auto found = m_people.find(key);
    if (found != m_people.end())
        return &*found;
    if (m_people.size() >= MaxPeople)
        return nullptr;
    return &*m_people.insert(key, {});
}

void AccountTracker::place(Person &person, const QByteArray &channel, const QByteArray &modes)
{
    if (person.modes.size() < MaxChannels || person.modes.contains(channel))
        person.modes.insert(channel, modes);
}

void AccountTracker::left(QByteArrayView nick, QByteArrayView channel, QByteArrayView ownNick)
{
    const QByteArray where = Fold(channel);
    if (ServerLine::SameNick(nick, ownNick)) {
        // The bot left: nobody is known by that channel any more.
        for (auto it = m_people.begin(); it != m_people.end();) {
            it->modes.remove(where);
            it = it->modes.isEmpty() ? m_people.erase(it) : std::next(it);
        }
        return;
    }
    auto found = m_people.find(Fold(nick));
    if (found == m_people.end())
        return;
    found->modes.remove(where);
    if (found->modes.isEmpty())
        m_people.erase(found); // shares no channel with the bot: nothing is kept of them
}

// "353 bot = #chan :@op +voice plain" (multi-prefix: "@+both").
void AccountTracker::names(const IrcMessage &message)
{
    if (message.params.size() < 4)
        return;
    const QByteArray channel = Fold(message.params[2]);
    for (const QByteArray &entry : message.text().toByteArray().split(' ')) {
        qsizetype at = 0;
        QByteArray modes;
        while (at < entry.size()) {
            const qsizetype index = m_prefixSymbols.indexOf(entry[at]);
            if (index < 0)
                break;
            modes += m_prefixModes[index];
            ++at;
        }
        // userhost-in-names would add "!user@host"; the nick is what counts.
        const QByteArrayView nick = NickOf(QByteArrayView(entry).sliced(at));
        if (Person *named = nick.isEmpty() ? nullptr : person(nick))
            place(*named, channel, modes);
    }
}

// "MODE #chan +o-v nick1 nick2": each prefix mode takes its nick in turn.
void AccountTracker::mode(const IrcMessage &message)
{
    if (message.params.size() < 2)
        return;
    const QByteArray channel = Fold(message.params[0]);
    qsizetype next = 2;
    bool adding = true;
    for (const char letter : message.params[1]) {
        if (letter == '+' || letter == '-') {
            adding = letter == '+';
            continue;
        }
        const bool prefix = m_prefixModes.contains(letter);
        const bool takes = prefix || m_paramModes.contains(letter) || (adding && m_setParamModes.contains(letter));
        if (!takes)
            continue;
        const QByteArrayView target = message.param(next++);
        if (!prefix || target.isEmpty())
            continue;
        auto found = m_people.find(Fold(target));
        if (found == m_people.end())
            continue;
        auto where = found->modes.find(channel);
        if (where == found->modes.end())
            continue;
        if (!adding)
            where->replace(letter, QByteArray());
        else if (!where->contains(letter))
            where->append(letter);
    }
}

AccountTracker::Account AccountTracker::accountOf(const IrcMessage &line) const
{
    if (m_has("account-tag")) {
        // The server tags every line of a logged-in user; no tag, no account.
        QByteArray account;
        if (line.tagged && MessageTags::Find(line.tags, "account", &account) && !account.isEmpty())
            return {Account::Kind::LoggedIn, account};
        return {Account::Kind::NotLoggedIn, {}};
    }
    const auto found = m_people.constFind(Fold(line.nick));
    return found == m_people.cend() ? Account{} : found->account;
}

AccountTracker::Standing AccountTracker::standingOf(const IrcMessage &line) const
{
    return standing(line.param(0), line.nick);
}

AccountTracker::Standing AccountTracker::standing(QByteArrayView channel, QByteArrayView nick) const
{
    const auto found = m_people.constFind(Fold(nick));
    if (found == m_people.cend())
        return {};
    const QByteArray modes = found->modes.value(Fold(channel));
    // Every mode from the first up to 'o' is an operator's; 'v' and above are voiced.
    const qsizetype op = m_prefixModes.indexOf('o');
    const qsizetype voice = m_prefixModes.indexOf('v');
    Standing standing;
    for (const char letter : modes) {
        const qsizetype rank = m_prefixModes.indexOf(letter);
        if (rank < 0)
            continue;
        standing.op = standing.op || (op >= 0 && rank <= op);
        standing.voiced = standing.voiced || voice < 0 || rank <= voice;
    }
    return standing;
}

bool AccountTracker::ask(QByteArrayView nick)
{
    const QByteArray key = Fold(nick);
    const QByteArray clean = nick.toByteArray();
    // A nick that is no nick (a space, a list, a line end) is never put on the wire.
    const bool bad = clean.contains(' ') || clean.contains('\r') || clean.contains('\n') || clean.contains(',')
        || clean.contains('\0');
    if (bad || tellsAccounts() || nick.isEmpty() || m_asked.contains(key) || m_asked.size() >= MaxAsked
        || !m_link.isUp())
        return false;
    m_asked.insert(key);
    m_link.send(m_whox ? "WHO " + clean + " %na" + IRC::LineEnd : "WHOIS " + clean + IRC::LineEnd);
    return true;
}

void AccountTracker::answered(QByteArrayView nick, const Account &account)
{
    const QByteArray key = Fold(nick);
    if (!m_asked.remove(key))
        return; // nobody asked: an answer for someone else's question
    auto found = m_people.find(key);
    if (found != m_people.end())
        found->account = account;
    emit accountKnown(nick.toByteArray(), account);
}
