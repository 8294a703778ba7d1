// SPDX-License-Identifier: GPL-3.0-or-later
#include "bot/Responder.h"

#include "bot/IRC.h"
#include "bot/InfoBox.h"
#include "bot/IrcMessage.h"
#include "bot/Utf8Only.h"

#include <QDateTime>
#include <QScopeGuard>

#include <cstring>
#include <utility>

Responder::Responder(const TProfile &profile, LineSink &link, Whereabouts whereabouts, CommandGuard::Clock clock,
                     QObject *parent)
    : QObject(parent),
      m_profile(profile),
      m_link(link),
      m_whereabouts(std::move(whereabouts)),
      m_guard(std::move(clock))
{
}

void Responder::setGuardClock(CommandGuard::Clock clock)
{
    const CommandGuard::Rules rules = m_guard.rules();
    m_guard = CommandGuard(std::move(clock));
    m_guard.setRules(rules);
}

void Responder::supported(const IrcMessage &message)
{
    for (const QByteArrayView token : message.params)
        if (token.startsWith("CASEMAPPING="))
            m_guard.setCaseMapping(CommandGuard::CaseMappingOf(token.sliced(12)));
}

void Responder::privmsg(const IrcMessage &message)
{
    const QByteArrayView textView = message.text();
    // CTCP is never a command text, whatever it holds.
    if (textView.startsWith('\x01')) {
        ctcpAsked(message, textView);
        return;
    }
    // The lookup gets an array of its own, as it may keep the text. It is
    // written into the same buffer line after line, which allocates only when
    // the buffer is too small or the lookup kept the last text (shared).
    if (!m_utf8 || !Utf8Only::ToLatin1(textView, m_text)) {
        m_text.resize(textView.size());
        if (!textView.isEmpty())
            std::memcpy(m_text.data(), textView.data(), size_t(textView.size()));
    }
    const QByteArray &text = m_text;
    const bool info = text == "!info";
    // Held const: a range-for over a non-const temporary list detaches it,
    // which allocates even when the list is empty, as it is for most lines.
    // The lookup may ask who sent the line; a lookup that throws leaves
    // nothing behind that points into it.
    m_asking = &message;
    const auto asked = qScopeGuard([this] { m_asking = nullptr; });
    const QByteArrayList stored = m_replies ? m_replies(text) : QByteArrayList();
    if (!info && stored.isEmpty())
        return; // chatter: nothing more is looked at
    if (m_replayed && m_replayed(message))
        return;
    Reply reply;
    if (!route(message, reply) || !guardLets(message, reply.channel, text))
        return;
    if (info)
        for (const QByteArray &boxLine : InfoBox())
            sendReply(reply, boxLine);
    SendCommandReply(reply, stored);
    note(SessionEvent::Kind::Answered,
         QStringLiteral("Answered %1 for %2 %3")
             .arg(VisibleText(text, 60), VisibleText(message.prefix, 120),
                  reply.notice ? QStringLiteral("privately") : QStringLiteral("in ") + VisibleText(reply.channel, 60)));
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
bool Responder::guardLets(const IrcMessage &message, const QByteArray &channel, QByteArrayView command)
{
    const QByteArrayView prefix = message.prefix;
    const CommandGuard::Verdict verdict = m_guard.check(prefix, channel, command);
    if (verdict == CommandGuard::Verdict::Answer)
        return true;
    const CommandGuard::Rules &rules = m_guard.rules();
    switch (verdict) {
    case CommandGuard::Verdict::Repeated:
        note(SessionEvent::Kind::Ignored, QStringLiteral("Not answering %1 for %2 in %3 again within %4 s")
                                              .arg(VisibleText(command, 60), VisibleText(prefix, 120),
                                                   VisibleText(channel, 60))
                                              .arg(rules.repeatSeconds));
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

void Responder::note(SessionEvent::Kind kind, const QString &text)
{
    emit happened(SessionEvent::Now(kind, text));
}
