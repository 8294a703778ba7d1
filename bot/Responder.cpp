// SPDX-License-Identifier: GPL-3.0-or-later
#include "bot/Responder.h"

#include "bot/IRC.h"
#include "bot/InfoBox.h"
#include "bot/IrcMessage.h"
#include "bot/Placeholders.h"
#include "bot/Utf8Only.h"

#include <QDateTime>
#include <QScopeGuard>

#include <algorithm>
#include <cstring>
#include <utility>


void Responder::setGuardClock(CommandGuard::Clock clock)
{
    const CommandGuard::Rules rules = m_guard.rules();
    m_guard = CommandGuard(clock);
    m_guard.setRules(rules);
    m_announcer->setClock(std::move(clock));
}

void Responder::supported(const IrcMessage &message)
{
    for (const QByteArrayView token : message.params)
        if (token.startsWith("CASEMAPPING="))
            m_guard.setCaseMapping(CommandGuard::CaseMappingOf(token.sliced(12)));
}

namespace {
// Copies a view into a buffer of the responder's own: written into the same
// buffer line after line, it allocates only when the buffer is too small or
// the lookup kept the last text (shared).
void CopyInto(QByteArray &buffer, QByteArrayView text)
{
    buffer.resize(text.size());
    if (!text.isEmpty())
        std::memcpy(buffer.data(), text.data(), size_t(text.size()));
}

bool SameAccount(QByteArrayView a, QByteArrayView b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

const QByteArray ListingCommand = "!commands";
} // namespace

Responder::Responder(const TProfile &profile, LineSink &link, Whereabouts whereabouts, CommandGuard::Clock clock,
                     QObject *parent)
    : QObject(parent),
      m_profile(profile),
      m_link(link),
      m_whereabouts(std::move(whereabouts)),
      m_guard(clock),
      m_announcer(new Announcer(std::move(clock), this))
{
    m_announcer->setJoined([this](QByteArrayView channel) { return m_whereabouts.isOwnChannel(channel); });
    m_announcer->setSay([this](const QByteArray &command, const QByteArray &channel) { announce(command, channel); });
}

// The whole text first, then its first word; "!info" only whole, and the
// built-in list when no stored command has its name.
bool Responder::find(const QByteArray &text, Found &found)
{
    found.info = text == "!info";
    found.command = text;
    found.stored = m_replies ? m_replies(text) : QByteArrayList();
    if (found.info || !found.stored.isEmpty())
        return true;
    const CommandWords words = SplitCommandWords(text);
    if (!words.command.isEmpty() && words.command != "!info") {
        CopyInto(m_word, words.command);
        found.stored = m_replies ? m_replies(m_word) : QByteArrayList();
        if (!found.stored.isEmpty()) {
            found.command = m_word;
            found.args = words.args;
            return true;
        }
    }
    const QByteArrayView asked = words.command.isEmpty() ? QByteArrayView(text) : words.command;
    if (asked.size() != ListingCommand.size() || asked.compare(ListingCommand, Qt::CaseInsensitive) != 0)
        return false;
    found.listing = true;
    found.command = asked;
    return true;
}

void Responder::privmsg(const IrcMessage &message)
{
    const QByteArrayView textView = message.text();
    // CTCP is never a command text, whatever it holds.
    if (textView.startsWith('\x01')) {
        ctcpAsked(message, textView);
        return;
    }
    // Someone spoke: a channel's announcement is due only after that.
    m_announcer->heard(message.param(0));
    // The lookup gets an array of its own, as it may keep the text.
    if (!m_utf8 || !Utf8Only::ToLatin1(textView, m_text))
        CopyInto(m_text, textView);
    const QByteArray &text = m_text;
    // The lookup may ask who sent the line; a lookup that throws leaves
    // nothing behind that points into it.
    m_asking = &message;
    const auto asked = qScopeGuard([this] { m_asking = nullptr; });
    Found found;
    if (!find(text, found))
        return; // chatter: nothing more is looked at
    if (m_replayed && m_replayed(message))
        return;
    const QByteArray command = found.command.toByteArray();
    const CommandOptions options = m_options && !found.info && !found.listing ? m_options(command) : CommandOptions();
    Reply reply;
    if (!route(message, reply))
        return;
    if (const QString why = mayNotAsk(message, options); !why.isEmpty()) {
        // Counted against the flood rule as any ask, never as an answer given.
        if (guardLets(message, QByteArray(), command))
            note(SessionEvent::Kind::Ignored, QStringLiteral("Not answering %1 for %2: %3")
                                                  .arg(VisibleText(command, 60), VisibleText(message.prefix, 120), why));
        return;
    }
    // Where it was asked, before a private answer changes the route.
    const bool inChannel = !reply.channel.isEmpty() && reply.channel == message.param(0);
    if (options.answer == CommandOptions::Answer::Private || found.listing)
        reply = Reply{message.nick.toByteArray(), true, QByteArray()};
    // The same answer is what the repeat rule holds back: with placeholders,
    // other arguments give another answer.
    const QByteArray repeatKey = options.placeholders && !found.args.isEmpty() ? text : command;
    if (!guardLets(message, reply.channel, found.info ? text : repeatKey, options.cooldownSeconds))
        return;
    if (found.listing) {
        sendListing(message, reply);
    } else {
        if (found.info)
            for (const QByteArray &boxLine : InfoBox())
                sendReply(reply, boxLine);
        if (!options.placeholders) {
            SendCommandReply(reply, found.stored);
        } else {
            const QByteArrayView target = message.param(0);
            const QByteArray botnick = m_whereabouts.ownNick ? m_whereabouts.ownNick() : m_profile.Nick;
            const PlaceholderValues values{message.nick, inChannel ? target : message.nick,
                                           botnick, found.args};
            sendFilled(reply, found.stored, values);
        }
    }
    note(SessionEvent::Kind::Answered,
         QStringLiteral("Answered %1 for %2 %3")
             .arg(VisibleText(text, 60), VisibleText(message.prefix, 120),
                  reply.notice ? QStringLiteral("privately") : QStringLiteral("in ") + VisibleText(reply.channel, 60)));
}

QString Responder::mayNotAsk(const IrcMessage &message, const CommandOptions &options) const
{
    using Who = CommandOptions::Who;
    const QByteArrayView target = message.param(0);
    const bool inChannel = m_whereabouts.isOwnChannel(target);
    switch (options.who) {
    case Who::Everyone:
        return {};
    case Who::Voiced:
    case Who::Operators: {
        const QString who = options.who == Who::Voiced ? QStringLiteral("voiced users and operators")
                                                       : QStringLiteral("operators");
        if (!inChannel)
            return QStringLiteral("only %1 may ask, in the channel").arg(who);
        const AccountTracker::Standing standing = senderStanding(message);
        const bool may = options.who == Who::Voiced ? standing.voiced || standing.op : standing.op;
        return may ? QString() : QStringLiteral("only %1 of %2 may ask").arg(who, VisibleText(target, 60));
    }
    case Who::Owners: {
        if (m_owners.isEmpty())
            return QStringLiteral("kept for the owners, and no owner account is set");
        // As the owners' own commands: only an account the server keeps
        // telling, logouts included, not a snapshot of one (WHOX).
        const AccountTracker::Account account = senderAccount(message);
        if (!m_accounts || !m_accounts->followsAccounts() || account.kind == AccountTracker::Account::Kind::Unknown)
            return QStringLiteral("kept for the owners, and the server does not tell the sender's account");
        if (account.kind == AccountTracker::Account::Kind::NotLoggedIn)
            return QStringLiteral("kept for the owners, and the sender is not logged in");
        for (const QByteArray &owner : m_owners)
            if (SameAccount(owner, account.name))
                return {};
        return QStringLiteral("kept for the owners, and %1 is not one").arg(VisibleText(account.name, 64));
    }
    }
    return {};
}

// The commands this asker may use, as few lines as fit and three at most.
void Responder::sendListing(const IrcMessage &message, const Reply &reply)
{
    QByteArrayList names;
    for (const QByteArray &name : m_listing ? m_listing() : QByteArrayList{QByteArray("!info")}) {
        const bool seen = std::any_of(names.cbegin(), names.cend(),
                                      [&](const QByteArray &kept) { return kept.compare(name, Qt::CaseInsensitive) == 0; });
        const CommandOptions options = m_options && name != "!info" ? m_options(name) : CommandOptions();
        if (!seen && !name.isEmpty() && mayNotAsk(message, options).isEmpty())
            names += name;
    }
    static constexpr int MostLines = 3;
    static const QByteArray More = "...";
    const int room = IRC::MaxPrivMsgText(reply.target);
    QByteArrayList lines{"Commands:"};
    for (qsizetype i = 0; i < names.size(); ++i) {
        QByteArray &line = lines.last();
        const QByteArray item = ' ' + names[i] + (i + 1 < names.size() ? "," : "");
        // The last line keeps room for the mark that more were left out.
        const int keep = lines.size() == MostLines && i + 1 < names.size() ? int(More.size()) + 1 : 0;
        if (line.size() + item.size() + keep <= room || line == "Commands:") {
            line += item;
            continue;
        }
        if (lines.size() == MostLines) {
            line += ' ' + More;
            break;
        }
        lines += item.sliced(1);
    }
    for (const QByteArray &line : std::as_const(lines))
        sendReply(reply, line);
}

void Responder::optionsDamaged(const QString &file, const QStringList &problems)
{
    for (const QString &problem : problems)
        note(SessionEvent::Kind::FileProblem, file + QStringLiteral(": ") + problem);
}

void Responder::announce(const QByteArray &command, const QByteArray &channel)
{
    const QByteArrayList stored = m_replies ? m_replies(command) : QByteArrayList();
    if (stored.isEmpty())
        return; // the command went since it was planned
    const CommandOptions options = m_options ? m_options(command) : CommandOptions();
    const QByteArray nick = m_whereabouts.ownNick ? m_whereabouts.ownNick() : m_profile.Nick;
    const Reply reply{channel, false, channel};
    if (!options.placeholders)
        SendCommandReply(reply, stored);
    else
        sendFilled(reply, stored, PlaceholderValues{nick, channel, nick, {}});
    note(SessionEvent::Kind::Announced,
         QStringLiteral("Announced %1 in %2").arg(VisibleText(command, 60), VisibleText(channel, 60)));
}

// CTCP queries (a PRIVMSG text in \x01) get their answers by NOTICE to the
// sender, as CTCP has them, under the guard's flood rule; ACTION and the
// queries the bot does not know are left alone.
void Responder::ctcpAsked(const IrcMessage &message, QByteArrayView text)
{
    QByteArrayView body = text.sliced(1);
    if (body.endsWith('\x01'))
        body.chop(1);
    const qsizetype space = body.indexOf(' ');
    const QByteArray query = (space < 0 ? body : body.first(space)).toByteArray().toUpper();
    const QByteArrayView argument = space < 0 ? QByteArrayView() : body.sliced(space + 1);
    QByteArray answer;
    if (query == "VERSION")
        answer = QByteArray(Product::Name) + ' ' + QByteArray(Product::Version).sliced(sizeof("Version ") - 1);
    else if (query == "PING")
        answer = argument.isEmpty() ? QByteArray() : argument.toByteArray();
    else if (query == "TIME")
        answer = QDateTime::currentDateTime().toString(Qt::RFC2822Date).toLatin1();
    else if (query == "CLIENTINFO")
        answer = "CLIENTINFO PING TIME VERSION";
    else
        return;
    if (m_replayed && m_replayed(message))
        return;
    Reply reply;
    if (!route(message, reply) || !guardLets(message, QByteArray(), query))
        return;
    // The sender alone, wherever it asked.
    const QByteArray nick = message.nick.toByteArray();
    const QByteArray ctcp = '\x01' + query + (answer.isEmpty() ? QByteArray() : ' ' + answer) + '\x01';
    m_link.send(IRC::MakeNotice(nick, ctcp.left(IRC::MaxPrivMsgText(nick))));
    note(SessionEvent::Kind::Answered,
         QStringLiteral("Answered CTCP %1 for %2").arg(VisibleText(query, 20), VisibleText(message.prefix, 120)));
}

bool Responder::route(const IrcMessage &message, Reply &reply) const
{
    if (message.fromServer() || m_whereabouts.isOwnNick(message.nick))
        return false;
    const QByteArrayView target = message.param(0);
    if (!target.isEmpty() && m_whereabouts.isOwnChannel(target)) {
        reply.target = target.toByteArray();
        reply.channel = reply.target;
    } else if (!target.isEmpty() && m_whereabouts.isOwnNick(target)) {
        // Said to the bot: nobody outside a channel makes it speak there.
        reply.target = message.nick.toByteArray();
        reply.notice = true;
    } else {
        reply.target = m_profile.Channel;
        reply.channel = reply.target;
    }
    return !reply.target.isEmpty();
}

// Asks the guard; what it holds back is said once where it matters and
// counted always.
bool Responder::guardLets(const IrcMessage &message, const QByteArray &channel, QByteArrayView command, int cooldown)
{
    const QByteArrayView prefix = message.prefix;
    const CommandGuard::Verdict verdict = m_guard.check(prefix, channel, command, cooldown);
    if (verdict == CommandGuard::Verdict::Answer)
        return true;
    const CommandGuard::Rules &rules = m_guard.rules();
    switch (verdict) {
    case CommandGuard::Verdict::Repeated:
        note(SessionEvent::Kind::Ignored, QStringLiteral("Not answering %1 for %2 in %3 again within %4 s")
                                              .arg(VisibleText(command, 60), VisibleText(prefix, 120),
                                                   VisibleText(channel, 60))
                                              .arg(cooldown < 0 ? rules.repeatSeconds : cooldown));
        break;
    case CommandGuard::Verdict::StartsIgnoring:
        note(SessionEvent::Kind::Ignored,
             QStringLiteral("Ignoring %1 for %2 s: more than %3 commands within %4 s")
                 .arg(VisibleText(prefix, 120))
                 .arg(rules.ignoreSeconds)
                 .arg(rules.floodCommands)
                 .arg(rules.floodSeconds));
        break;
    case CommandGuard::Verdict::Listed:
        note(SessionEvent::Kind::Ignored, QStringLiteral("Ignoring %1: on the ignore list").arg(VisibleText(prefix, 120)));
        break;
    default:
        break;
    }
    emit heldChanged();
    return false;
}

void Responder::sendReply(const Reply &reply, const QByteArray &text)
{
    const int room = IRC::MaxPrivMsgText(reply.target);
    const QByteArrayList pieces = m_utf8 ? Utf8Only::SplitLatin1(text, room) : IRC::SplitText(text, room);
    for (const QByteArray &piece : pieces)
        m_link.send(reply.notice ? IRC::MakeNotice(reply.target, piece) : IRC::MakePrivMsg(reply.target, piece));
}

void Responder::SendCommandReply(const Reply &reply, const QByteArrayList &stored)
{
    for (const QByteArray &storedLine : stored)
        sendReply(reply, storedLine.isEmpty() ? QByteArray(" ") : storedLine);
}

// The stored lines with their placeholders filled in, each sent as it is
// made; a line left empty goes as one space, as a stored empty one does.
void Responder::sendFilled(const Reply &reply, const QByteArrayList &stored, const PlaceholderValues &values)
{
    for (const QByteArray &storedLine : stored) {
        if (!storedLine.contains('$')) {
            sendReply(reply, storedLine.isEmpty() ? QByteArray(" ") : storedLine);
            continue;
        }
        FillPlaceholders(storedLine, values, m_filled);
        sendReply(reply, m_filled.isEmpty() ? QByteArray(" ") : m_filled);
    }
}

void Responder::note(SessionEvent::Kind kind, const QString &text)
{
    emit happened(SessionEvent::Now(kind, text));
}
