// SPDX-License-Identifier: GPL-3.0-or-later
#include "bot/ModernServer.h"

#include "bot/IrcMessage.h"
#include "bot/MessageTags.h"
#include "bot/StandardReply.h"

#include <utility>

// Gathers capability negotiation, history replay and account tracking for one connection, and
// turns what they report into the happened() signal. begin() starts all three helpers and hands
// back the opening line for the caller to send. Incoming lines are then offered method by method:
// admits() filters on tags, take() claims BATCH and the standard replies, and a false from take()
// leaves the line to the caller.
ModernServer::ModernServer(CapNegotiator::Send send, LineSink &link, QObject *parent)
    : QObject(parent),
      m_caps(std::move(send)),
      m_replay(ReplayFilter::Clock{}),
      m_accounts(link, [this](QByteArrayView capability) { return m_caps.has(capability); })
{
    connect(&m_replay, &ReplayFilter::happened, this, &ModernServer::happened);
    // The inner lambda copies its format text, because it outlives both this constructor and told
    // itself.
    const auto told = [this](const QString &what) {
        return [this, what](const QByteArrayList &caps) {
            note(SessionEvent::Kind::Connected, what.arg(VisibleText(caps.join(' '))));
        };
    };
    connect(&m_caps, &CapNegotiator::granted, this, told(QStringLiteral("Capabilities granted: %1")));
    connect(&m_caps, &CapNegotiator::withdrawn, this, told(QStringLiteral("Capabilities withdrawn: %1")));
    connect(&m_caps, &CapNegotiator::refused, this, told(QStringLiteral("Capabilities refused: %1")));
}

QByteArray ModernServer::begin(bool withLogin)
{
    m_replay.begin();
    m_accounts.begin();
    return m_caps.begin(withLogin);
}

void ModernServer::stop()
{
    m_caps.stop();
    m_replay.stop();
}

bool ModernServer::admits(const IrcMessage &message)
{
    if (!message.tagged || (!message.line.isEmpty() && MessageTags::IsValid(message.tags)))
        return true;
    // The counters are equal just for the first drop since the last report, so one report is
    // queued per burst. With both at 5, three bad lines make 8 and 5; the queued call then reports
    // 3 and sets both to 8.
    if (m_malformed++ == m_malformedTold) {
        QMetaObject::invokeMethod(this, [this] {
            const qint64 count = m_malformed - std::exchange(m_malformedTold, m_malformed);
            note(SessionEvent::Kind::Dropped,
                 QStringLiteral("%1 received lines dropped: their message tags were malformed").arg(count));
        }, Qt::QueuedConnection);
    }
    return false;
}

bool ModernServer::take(const IrcMessage &message)
{
    if (message.is("BATCH")) {
        m_replay.batch(message);
        return true;
    }
    const StandardReply reply = StandardReply::Of(message);
    switch (reply.kind) {
    case StandardReply::Kind::None:
        return false;
    case StandardReply::Kind::Fail:
        emit failed("FAIL " + reply.command.toByteArray() + ' ' + reply.code.toByteArray(), reply.text());
        return true;
    case StandardReply::Kind::Warn:
    case StandardReply::Kind::Note:
        note(SessionEvent::Kind::ServerNote, reply.text());
        return true;
    }
    return false;
}

bool ModernServer::supported(const IrcMessage &isupport)
{
    m_accounts.supported(isupport);
    return isupport.params.contains(QByteArrayView("UTF8ONLY"));
}

bool ModernServer::replayed(const IrcMessage &message)
{
    if (m_replay.isReplayed(message))
        return true;
    // Reached just for a message that is not history, so the filter hears of live traffic by its
    // target.
    m_replay.live(message.param(0));
    return false;
}

void ModernServer::note(SessionEvent::Kind kind, const QString &text)
{
    emit happened(SessionEvent::Now(kind, text));
}
