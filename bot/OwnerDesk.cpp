// SPDX-License-Identifier: GPL-3.0-or-later
#include "bot/OwnerDesk.h"

#include "common/AppError.h"
#include "bot/IRC.h"
#include "bot/IrcMessage.h"
#include "bot/Utf8Only.h"

#include <utility>

namespace {

// Lets bot owners steer the bot by private message, with the services account as proof of who is
// asking. privmsg() is the way in: it sorts out lines that are no owner word, then replayed ones,
// asks the account tracker about the sender, spends one of the host's asks in guardLets() and
// hands the rest of the text to run(). run() works through m_actions and answers with tell(),
// whose returned text becomes the log entry. The order matters: nothing is executed before both
// the account check and the guard have passed.
const QByteArray InfoCommand = "!info";

// The first word of text and the rest after one space.
std::pair<QByteArray, QByteArray> FirstWord(const QByteArray &text)
{
    // Just one space is consumed, so the remainder keeps its spacing: "!add hi  there" gives
    // "!add" and "hi  there", and splitting that again gives "hi" and " there".
    const qsizetype space = text.indexOf(' ');
    if (space < 0)
        return {text, {}};
    return {text.first(space), text.sliced(space + 1)};
}

bool HasControl(const QByteArray &text)
{
    // The cast matters where char is signed: a Latin-1 letter such as 0xE9 would be negative there
    // and count as a control byte.
    for (const char c : text)
        if (uchar(c) < 0x20 || uchar(c) == 0x7F)
            return true;
    return false;
}

// The formatting codes a reply may carry (bold, colour, reset, reverse,
// italic, strike, underline, monospace); any other control byte is refused,
// CTCP's \x01 and line ends above all.
bool HasForeignControl(const QByteArray &text)
{
    for (const char c : text) {
        const uchar u = uchar(c);
        const bool formatting = u == 0x02 || u == 0x03 || u == 0x0F || u == 0x16 || u == 0x1D || u == 0x1E
            || u == 0x1F || u == 0x11;
        // A tab (0x09) or a line feed (0x0A) is refused here, while 0x02 passes as formatting.
        if ((u < 0x20 && !formatting) || u == 0x7F)
            return true;
    }
    return false;
}

bool IsChannelName(const QByteArray &name)
{
    // The size test comes first so that name[0] exists; it also refuses a bare "#".
    return name.size() >= 2 && QByteArrayView("#&+!").contains(name[0]) && PlainChannelName(name);
}

QByteArray HostOf(QByteArrayView prefix)
{
    // The result is the guard's key, lowercased so that one host in different spellings shares one
    // count. A prefix without '@' is its own key as a whole.
    const qsizetype at = prefix.indexOf('@');
    return (at < 0 ? prefix : prefix.sliced(at + 1)).toByteArray().toLower();
}

// Whole seconds, cut rather than rounded, with the hours wrapped at 24 once days are counted:
// 90,061,000 ms is 90,061 s, which gives 1 day and 01:01:01, shown as "1 d 01:01:01". Below one
// day the day part is left out.
QString Duration(qint64 ms)
{
    const qint64 seconds = ms / 1000;
    const qint64 days = seconds / 86'400;
    const QString clock = QStringLiteral("%1:%2:%3")
                              .arg((seconds / 3600) % 24, 2, 10, QLatin1Char('0'))
                              .arg((seconds / 60) % 60, 2, 10, QLatin1Char('0'))
                              .arg(seconds % 60, 2, 10, QLatin1Char('0'));
    return days > 0 ? QStringLiteral("%1 d %2").arg(days).arg(clock) : clock;
}

} // namespace

OwnerDesk::OwnerDesk(LineSink &link, const AccountTracker &accounts, Whereabouts whereabouts, Clock clock,
                     QObject *parent)
    : QObject(parent), m_link(link), m_accounts(accounts), m_whereabouts(std::move(whereabouts)),
      m_clock(std::move(clock))
{
}

OwnerDesk::Word OwnerDesk::WordOf(QByteArrayView word)
{
    // The whole word must match, in either case: "!ADD" is Add, while "!adding" is None and so
    // stays ordinary text.
    static const std::pair<const char *, Word> Words[] = {
        {"!add", Word::Add},   {"!del", Word::Del},       {"!show", Word::Show},
        {"!join", Word::Join}, {"!part", Word::Part},     {"!say", Word::Say},
        {"!ignore", Word::Ignore}, {"!unignore", Word::Unignore}, {"!status", Word::Status},
    };
    for (const auto &[text, value] : Words)
        if (word.compare(QByteArrayView(text), Qt::CaseInsensitive) == 0)
            return value;
    return Word::None;
}

bool OwnerDesk::isOwner(const QByteArray &account) const
{
    // Services compare account names without regard to ASCII case.
    for (const QByteArray &owner : m_owners)
        if (owner.compare(account, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// True means the line is dealt with, even when nothing was answered; false leaves it to the
// caller. Without owners or without m_actions nothing is taken, and run() relies on this check
// when it uses m_actions unguarded.
bool OwnerDesk::privmsg(const IrcMessage &message)
{
    if (m_owners.isEmpty() || !m_actions || message.fromServer())
        return false;
    if (!m_whereabouts.isOwnNick(message.param(0)) || m_whereabouts.isOwnNick(message.nick))
        return false; // said in a channel, or the bot's own line
    QByteArray text = message.text().toByteArray();
    // A CTCP request begins with this byte and is no owner command.
    if (text.startsWith('\x01'))
        return false;
    // A text beyond Latin-1 stays as it came: no owner word, or refused below as bad input.
    if (m_utf8)
        Utf8Only::ToLatin1(message.text(), text);
    const auto [first, rest] = FirstWord(text);
    const Word word = WordOf(first);
    // Ordinary private text leaves here, before the guard, so chatting uses up none of a host's
    // asks.
    if (word == Word::None)
        return false;
    // Asked before the accounts and the guard, so a replayed command costs the sender no ask and
    // leaves no log entry. The callback may be unset; then nothing counts as history.
    if (m_replayed && m_replayed(message))
        return true; // history: neither obeyed nor answered

    const QByteArray nick = message.nick.toByteArray();
    const QString who = VisibleText(message.prefix, 120);
    const QString what = VisibleText(first, 20);
    // Without account information no sender can be shown to be an owner, so the word is refused
    // whoever sent it. The guard comes before the reply, which limits the refusals as well.
    if (!m_accounts.followsAccounts()) {
        if (!guardLets(message))
            return true;
        // The general notice is logged the first time the flag is found unset; the entry further
        // down is written for each refusal the guard lets through.
        if (!std::exchange(m_toldNoAccounts, true))
            note(SessionEvent::Kind::Owner,
                 QStringLiteral("The server tells no services accounts: owner commands are refused on this connection"));
        tell(nick, "Refused: this server does not tell services accounts (no account-tag, no account-notify),"
                   " so no owner command is taken here.");
        note(SessionEvent::Kind::Owner, QStringLiteral("Refused %1 from %2: the server tells no accounts").arg(what, who));
        return true;
    }
    const AccountTracker::Account account = m_accounts.accountOf(message);
    // Unknown is kept apart from not logged in: the sender may well be an owner, so they are told
    // how to get recognised, and the word is consumed instead of being passed on as ordinary text.
    if (account.kind == AccountTracker::Account::Kind::Unknown) {
        if (!guardLets(message))
            return true;
        tell(nick, "Refused: I cannot tell your services account. Share a channel with me, or wait for the "
                   "server to tell it, and ask again.");
        note(SessionEvent::Kind::Owner, QStringLiteral("Refused %1 from %2: account unknown").arg(what, who));
        return true;
    }
    if (account.kind != AccountTracker::Account::Kind::LoggedIn || !isOwner(account.name)) {
        // Someone who is no owner: the words are theirs to use as any command
        // text. Logged within the desk's guard, so nobody floods the log.
        if (guardLets(message))
            note(SessionEvent::Kind::Owner,
             QStringLiteral("Not taken as an owner command: %1 from %2 (%3)")
                 .arg(what, who,
                      account.kind == AccountTracker::Account::Kind::LoggedIn
                          ? QStringLiteral("account %1, not an owner").arg(VisibleText(account.name, 64))
                          : QStringLiteral("not logged in")));
        return false;
    }
    // An owner over the limit gets no reply; guardLets() has logged the hold once, and the command
    // is dropped, not kept for later.
    if (!guardLets(message))
        return true;
    const QString result = run(word, nick, rest);
    note(SessionEvent::Kind::Owner, QStringLiteral("Owner %1 (account %2): %3: %4")
                                        .arg(who, VisibleText(account.name, 64), what, result));
    return true;
}

// Per host, so a crowd of nicks on one host counts as one sender.
bool OwnerDesk::guardLets(const IrcMessage &message)
{
    const qint64 now = m_clock();
    // Cleaning up waits until the table is full. It then removes hosts whose latest ask has left
    // the window; erase() returns the next entry, so the loop must not advance by itself in that
    // case.
    if (m_senders.size() >= MaxSenders)
        for (auto it = m_senders.begin(); it != m_senders.end();)
            it = (it->asked.isEmpty() || now - it->asked.last() >= WindowMs) ? m_senders.erase(it) : std::next(it);
    const QByteArray host = HostOf(message.prefix);
    // Still full after the cleanup: a new host is turned away without a log entry, while hosts
    // already in the table go on being counted. This keeps the table within MaxSenders.
    if (m_senders.size() >= MaxSenders && !m_senders.contains(host))
        return false;
    Sender &sender = m_senders[host];
    // Times are appended in order, so the oldest is first and the loop can stop at the first one
    // still inside the window. An ask exactly WindowMs old no longer counts.
    while (!sender.asked.isEmpty() && now - sender.asked.first() >= WindowMs)
        sender.asked.removeFirst();
    // A held ask is not appended, so repeating a command while held does not lengthen the hold.
    // toldHeld limits the log to one entry per hold; the next ask let through clears it.
    if (sender.asked.size() >= PerMinute) {
        if (!std::exchange(sender.toldHeld, true))
            note(SessionEvent::Kind::Ignored, QStringLiteral("Holding owner commands from %1: more than %2 within a minute")
                                                  .arg(VisibleText(message.prefix, 120))
                                                  .arg(PerMinute));
        return false;
    }
    sender.toldHeld = false;
    sender.asked.append(now);
    return true;
}

// Each command branch returns what tell() gave back, so the log shows the answer the owner got.
// The try block also covers addCommand(), say() and status(), so an AppError from m_actions in any
// of them becomes a "Not done" reply.
QString OwnerDesk::run(Word word, const QByteArray &nick, const QByteArray &rest)
{
    try {
        switch (word) {
        case Word::Add:
            return addCommand(nick, rest);
        case Word::Del: {
            const QByteArray command = rest.trimmed();
            if (command.isEmpty() || command.contains(' '))
                return tell(nick, "Usage: !del <command>");
            if (command == InfoCommand)
                return tell(nick, "!info is built in: it cannot be changed or removed.");
            if (!m_actions->deleteCommand(command))
                return tell(nick, "No such command: " + command);
            return tell(nick, "Deleted " + command);
        }
        case Word::Show: {
            const QByteArray command = rest.trimmed();
            if (command.isEmpty() || command.contains(' '))
                return tell(nick, "Usage: !show <command>");
            if (command == InfoCommand)
                return tell(nick, "!info is built in: it shows the bot's name, version and contact.");
            // No value means there is no such command; an empty list is a command without lines
            // and is reported as "0 lines".
            const std::optional<QByteArrayList> lines = m_actions->showCommand(command);
            if (!lines)
                return tell(nick, "No such command: " + command);
            // The count goes out first and is kept as the result, so the log gets this summary and
            // not the lines that follow.
            const QString result = tell(nick, command + ": " + QByteArray::number(lines->size())
                                                  + (lines->size() == 1 ? " line" : " lines"));
            // An empty line is sent as one space, since a server may reject a message without
            // text. With ShowMax + 2 lines, ShowMax are sent, followed by "... and 2 more".
            for (qsizetype i = 0; i < lines->size() && i < ShowMax; ++i)
                tell(nick, lines->at(i).isEmpty() ? QByteArray(" ") : lines->at(i));
            if (lines->size() > ShowMax)
                tell(nick, "... and " + QByteArray::number(lines->size() - ShowMax) + " more");
            return result;
        }
        case Word::Join: {
            // Splitting an empty text still yields one empty word, so the count alone would not
            // notice a missing channel; hence the separate test for empty input.
            const QByteArrayList words = rest.simplified().split(' ');
            if (rest.trimmed().isEmpty() || words.size() > 2)
                return tell(nick, "Usage: !join <#channel> [key]");
            if (!IsChannelName(words[0]))
                return tell(nick, "Not a channel name: " + words[0]);
            if (words.size() == 2 && !PlainChannelKey(words[1]))
                return tell(nick, "Not a channel key the JOIN line can carry");
            // value(1) gives an empty key when just the channel was named, where words[1] would be
            // out of range.
            m_actions->join(ChannelEntry{words[0], words.value(1)});
            return tell(nick, "Joining " + words[0] + ", on every connection from now on");
        }
        case Word::Part: {
            const QByteArray channel = rest.trimmed();
            if (channel.isEmpty() || channel.contains(' '))
                return tell(nick, "Usage: !part <#channel>");
            if (!IsChannelName(channel))
                return tell(nick, "Not a channel name: " + channel);
            if (!m_actions->part(channel))
                return tell(nick, channel + " is none of the further channels (the profile's own is changed in the window)");
            return tell(nick, "Left " + channel + ", for the connections to come as well");
        }
        case Word::Say:
            return say(nick, rest);
        case Word::Ignore:
        case Word::Unignore: {
            const QByteArray mask = rest.trimmed();
            // Both words share the checks on the mask and differ just in the usage text and the
            // action called.
            const bool adding = word == Word::Ignore;
            if (mask.isEmpty() || mask.contains(' '))
                return tell(nick, adding ? "Usage: !ignore <mask>" : "Usage: !unignore <mask>");
            if (!PlainMask(mask))
                return tell(nick, "Not a mask the ignore list takes: " + mask);
            if (adding)
                return tell(nick, m_actions->ignore(mask) ? "Ignoring " + mask : mask + " is on the ignore list already");
            return tell(nick, m_actions->unignore(mask) ? "No longer ignoring " + mask : mask + " is not on the ignore list");
        }
        case Word::Status:
            return status(nick);
        // Listed so that the switch names this value too; privmsg() returns before run() for it,
        // and it would end in the empty result below.
        case Word::None:
            break;
        }
    } catch (const AppError &e) {
        // The change was not made; the owner reads why.
        return tell(nick, "Not done: " + e.message().toLatin1());
    }
    return {};
}

QString OwnerDesk::addCommand(const QByteArray &nick, const QByteArray &rest)
{
    // The reply line is everything after the first space behind the command, spacing included, so
    // the command text itself cannot hold a space.
    const auto [command, line] = FirstWord(rest);
    if (command.isEmpty() || line.isEmpty())
        return tell(nick, "Usage: !add <command> <reply line>");
    if (command == InfoCommand)
        return tell(nick, "!info is built in: it cannot be changed or removed.");
    // The command text is held to the stricter test: formatting codes are refused here, though the
    // reply line below may carry them.
    if (command.size() > CommandMax || HasControl(command))
        return tell(nick, "A command text is at most " + QByteArray::number(CommandMax)
                              + " bytes, without control bytes");
    if (line.size() > LineMax || HasForeignControl(line))
        return tell(nick, "A reply line is at most " + QByteArray::number(LineMax)
                              + " bytes, with no control byte but colours and formatting");
    // The returned count includes the new line, so 1 means that this call created the command.
    const int lines = m_actions->addLine(command, line);
    return tell(nick, lines == 1 ? "Made " + command + " with its first line"
                                 : "Added a line to " + command + ": " + QByteArray::number(lines) + " lines now");
}

// The checks run before anything is sent, so a refused text leaves no part of itself in the
// channel.
QString OwnerDesk::say(const QByteArray &nick, const QByteArray &rest)
{
    const auto [channel, text] = FirstWord(rest);
    if (channel.isEmpty() || text.isEmpty())
        return tell(nick, "Usage: !say <#channel> <text>");
    if (!IsChannelName(channel))
        return tell(nick, "Not a channel name: " + channel);
    if (!m_whereabouts.isIn(channel))
        return tell(nick, "I am not in " + channel);
    if (HasForeignControl(text))
        return tell(nick, "No control byte but colours and formatting");
    // A long text goes out as several messages, with the piece size worked out for this channel's
    // name. The pieces count as one ask, since the guard was passed before run().
    for (const QByteArray &piece : IRC::SplitText(text, IRC::MaxPrivMsgText(channel)))
        m_link.send(IRC::MakePrivMsg(channel, piece));
    return tell(nick, "Said in " + channel);
}

QString OwnerDesk::status(const QByteArray &nick)
{
    const OwnerStatus facts = m_actions->status();
    // A negative time stands for being offline. 3,725,000 ms reads "Online for 01:02:05".
    QByteArray text = facts.onlineMs < 0 ? QByteArray("Not online")
                                         : "Online for " + Duration(facts.onlineMs).toLatin1();
    text += facts.channels.isEmpty() ? QByteArray(", in no channel") : ", in " + facts.channels.join(", ");
    text += "; answered " + QByteArray::number(facts.answered) + "; the guard held "
        + QByteArray::number(facts.repeatsHeld) + " repeats and " + QByteArray::number(facts.ignoredHeld)
        + " from ignored senders";
    return tell(nick, text);
}

// Answers with a NOTICE, which by IRC convention gets no automatic reply, so two bots cannot keep
// each other talking. Unlike say(), it cuts a long text to one line and drops the rest; the
// returned text is made from the cut line, so the log does not claim more than was sent.
QString OwnerDesk::tell(const QByteArray &nick, const QByteArray &text)
{
    const QByteArray line = text.left(IRC::MaxPrivMsgText(nick));
    m_link.send(IRC::MakeNotice(nick, line));
    return VisibleText(line, 200);
}

void OwnerDesk::note(SessionEvent::Kind kind, const QString &text)
{
    emit happened(SessionEvent::Now(kind, text));
}
