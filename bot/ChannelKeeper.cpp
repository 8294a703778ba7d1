// SPDX-License-Identifier: GPL-3.0-or-later
#include "bot/ChannelKeeper.h"

#include "bot/IRC.h"
#include "bot/IrcMessage.h"
#include "bot/ServerLine.h"

#include <algorithm>
#include <utility>

namespace {
QString Seconds(qint64 ms)
{
    // Whole seconds come out without decimals: 60000 gives "60", 2500 gives "2.5".
    return QString::number(double(ms) / 1000.0);
}

// A QTimer holds an int of milliseconds.
int TimerMs(qint64 ms)
{
    // A longer delay is cut to one day, 86,400,000 ms, which fits an int; without the cap the cast
    // could overflow.
    return int(qMin<qint64>(ms, 24 * 3600 * 1000));
}

bool SameChannel(QByteArrayView a, QByteArrayView b)
{
    // Only ASCII letters are folded: "#Dev" and "#dev" are the same channel.
    return a.compare(b, Qt::CaseInsensitive) == 0;
}
} // namespace

// One channel's schedules and its next JOIN.
struct ChannelKeeper::Channel
{
    Channel(const QByteArray &name, const Policies &policies, const RetrySchedule::Clock &clock,
            const RetrySchedule::Random &random)
        : name(name), rejoin(policies.rejoin, clock, random), joinRetry(policies.joinRetry, clock, random)
    {
        // Each timer stands for one JOIN. The next wait is started only by another kick or
        // refusal, not by the timer itself.
        rejoinTimer.setSingleShot(true);
        retryTimer.setSingleShot(true);
    }

    QByteArray name;
    // Each schedule with its own timer: a kick while a refused JOIN is
    // retried neither takes the retry's turn nor counts as one of its tries.
    RetrySchedule rejoin;
    RetrySchedule joinRetry;
    QTimer rejoinTimer; // the next JOIN after a kick
    QTimer retryTimer; // the next JOIN after a refusal
};

// The profile and the link are kept as references, so both must outlive the keeper. The clock and
// the random source are kept as members because find() and setPolicies() copy them into each new
// schedule.
ChannelKeeper::ChannelKeeper(const TProfile &profile, LineSink &link, const Policies &policies,
                             RetrySchedule::Clock clock, RetrySchedule::Random random, QObject *parent)
    : QObject(parent),
      m_profile(profile),
      m_link(link),
      m_policies(policies),
      m_clock(std::move(clock)),
      m_random(std::move(random))
{
}

// Defined here, where Channel is complete: the header only declares it, and the unique_ptrs in
// m_states need the full type to delete it.
ChannelKeeper::~ChannelKeeper() = default;

void ChannelKeeper::setPolicies(const Policies &policies)
{
    m_policies = policies;
    // Only the counts are replaced; a timer already running keeps its time and still sends its
    // JOIN.
    for (const auto &state : m_states) {
        state->rejoin = RetrySchedule(policies.rejoin, m_clock, m_random);
        state->joinRetry = RetrySchedule(policies.joinRetry, m_clock, m_random);
    }
}

// m_states is left alone, which is what carries the count of rejoins over from the last
// connection.
void ChannelKeeper::begin(bool keepTrying, const QList<ChannelEntry> &more)
{
    m_keepTrying = keepTrying;
    m_more = more;
}

QByteArrayList ChannelKeeper::channels() const
{
    QByteArrayList names{m_profile.Channel};
    for (const ChannelEntry &entry : m_more) {
        // The first spelling wins: a profile channel "#a" with "#A" and "#b" after it gives "#a",
        // "#b".
        bool seen = false;
        for (const QByteArray &name : std::as_const(names))
            seen = seen || SameChannel(name, entry.Name);
        if (!seen)
            names += entry.Name;
    }
    return names;
}

bool ChannelKeeper::isOwn(QByteArrayView name) const
{
    if (SameChannel(name, m_profile.Channel))
        return true;
    for (const ChannelEntry &entry : m_more)
        if (SameChannel(name, entry.Name))
            return true;
    return false;
}

// Returns a reference, into m_more or to the static empty key, so it must not be held across a
// change of m_more. The profile's channel has no key, even when a further entry repeats its name
// with one.
const QByteArray &ChannelKeeper::keyOf(QByteArrayView name) const
{
    static const QByteArray none;
    if (SameChannel(name, m_profile.Channel))
        return none;
    for (const ChannelEntry &entry : m_more)
        if (SameChannel(name, entry.Name))
            return entry.Key;
    return none;
}

ChannelKeeper::Channel *ChannelKeeper::find(QByteArrayView name)
{
    // Named as configured: a rejoin spells the channel as the user did.
    QByteArray configured;
    // The empty name is ruled out here, as it would otherwise match a profile whose channel is
    // empty.
    for (const QByteArray &own : channels())
        if (!name.isEmpty() && SameChannel(own, name))
            configured = own;
    if (configured.isEmpty())
        return nullptr;
    for (const auto &state : m_states)
        if (state->name == configured)
            return state.get();
    // Made on first need and not erased later. Each state has its own allocation, so the pointers
    // held by the timers' lambdas and by callers stay valid when the vector grows.
    m_states.push_back(std::make_unique<Channel>(configured, m_policies, m_clock, m_random));
    Channel *state = m_states.back().get();
    connect(&state->rejoinTimer, &QTimer::timeout, this, [this, state] { joinAgain(*state, state->rejoin); });
    connect(&state->retryTimer, &QTimer::timeout, this, [this, state] { joinAgain(*state, state->joinRetry); });
    return state;
}

void ChannelKeeper::join()
{
    QList<IRC::JoinEntry> entries;
    for (const QByteArray &name : channels())
        entries += {name, keyOf(name)};
    m_link.send(IRC::MakeJoins(entries));
}

bool ChannelKeeper::add(const ChannelEntry &channel)
{
    // A known channel is left as it is, so a different key passed with it is not taken over.
    if (isOwn(channel.Name))
        return false;
    m_more += channel;
    m_link.send(IRC::MakeJoins({{channel.Name, channel.Key}}));
    return true;
}

bool ChannelKeeper::remove(QByteArrayView name)
{
    const qsizetype before = m_more.size();
    if (SameChannel(name, m_profile.Channel))
        return false;
    m_more.removeIf([name](const ChannelEntry &entry) { return SameChannel(entry.Name, name); });
    if (m_more.size() == before)
        return false;
    // The state itself stays with its count of rejoins, so removing a channel and adding it again
    // does not clear its kicks.
    for (const auto &state : m_states)
        if (SameChannel(state->name, name)) {
            state->rejoinTimer.stop();
            state->retryTimer.stop();
        }
    // Forgotten, so that a later JOIN of this channel is told as joined and not as rejoined.
    m_kickedFrom.removeAll(name.toByteArray().toLower());
    const bool in = std::any_of(m_in.cbegin(), m_in.cend(), [name](const QByteArray &c) { return SameChannel(c, name); });
    // m_in is not changed here; the channel leaves it through parted().
    if (in)
        m_link.send("PART " + name.toByteArray() + IRC::LineEnd);
    return true;
}

void ChannelKeeper::kicked(const IrcMessage &kick, QByteArrayView ownNick)
{
    const IrcMessage::Params &params = kick.params;
    const QByteArrayView kicker = kick.nick;
    // Kicks of other nicks end here, as does a line too short to name one.
    if (params.size() < 2 || !ServerLine::SameNick(params[1], ownNick))
        return;
    if (const QByteArray lower = params[0].toByteArray().toLower(); !m_kickedFrom.contains(lower))
        m_kickedFrom += lower;
    emit happened(SessionEvent::Now(SessionEvent::Kind::Kicked,
                                    QStringLiteral("Kicked from %1 by %2: %3")
                                        .arg(VisibleText(params[0]), VisibleText(kicker), VisibleText(kick.param(2)))));
    Channel *channel = find(params[0]);
    if (!channel)
        return;
    leave(params[0]);
    if (!m_keepTrying)
        return;
    const qint64 delay = channel->rejoin.nextDelay();
    if (delay == RetrySchedule::GiveUp) {
        const RetrySchedule::Policy &policy = m_policies.rejoin;
        emit gaveUp(QStringLiteral("Kicked from %1 by %2 (%3); not rejoining after %4 rejoins within %5 s")
                        .arg(QString::fromLatin1(params[0].toByteArray()), QString::fromLatin1(kicker.toByteArray()),
                             QString::fromLatin1(params.size() > 2 ? params[2].toByteArray() : QByteArray()))
                        .arg(policy.windowTries)
                        .arg(Seconds(policy.windowMs)));
        return;
    }
    // Starting a timer that already runs restarts it, so a second kick replaces the wait instead
    // of adding a JOIN.
    channel->rejoinTimer.start(TimerMs(delay));
}

void ChannelKeeper::joined(QByteArrayView name)
{
    // The removal doubles as the test: an entry found means a kick came before this JOIN, and it
    // is used up here so the next JOIN is an ordinary one.
    const bool again = m_kickedFrom.removeAll(name.toByteArray().toLower()) > 0;
    emit happened(SessionEvent::Now(again ? SessionEvent::Kind::Rejoined : SessionEvent::Kind::Joined,
                                    (again ? QStringLiteral("Rejoined %1") : QStringLiteral("Joined %1"))
                                        .arg(VisibleText(name))));
    Channel *channel = find(name);
    if (!channel)
        return;
    // Only the retries are reset. The rejoin schedule keeps its count, or a bot that is kicked
    // after each successful rejoin would never reach the limit.
    channel->retryTimer.stop();
    channel->joinRetry.reset();
    // A second confirmation for a channel already listed adds no duplicate and sends no
    // presenceChanged().
    for (const QByteArray &in : std::as_const(m_in))
        if (SameChannel(in, name))
            return;
    m_in += name.toByteArray();
    emit presenceChanged();
}

void ChannelKeeper::parted(QByteArrayView name)
{
    leave(name);
}

void ChannelKeeper::leave(QByteArrayView name)
{
    // The size tells whether anything was removed, so leaving a channel the bot was not in stays
    // silent.
    const qsizetype before = m_in.size();
    m_in.removeIf([name](const QByteArray &in) { return SameChannel(in, name); });
    if (m_in.size() != before)
        emit presenceChanged();
}

// A refused JOIN is told at once, once per channel and connection, and tried
// again later; only when the retries run out is the refusal shown in a box,
// once for the whole series. A name the server takes for no channel at all
// is shown at once and not tried again.
void ChannelKeeper::joinRefused(const IrcMessage &refusal)
{
    // ":server 474 nick #channel :text"
    const QByteArray line = refusal.line.toByteArray();
    const IrcMessage::Params &params = refusal.params;
    // Null when the numeric names no channel or one that is not the bot's; both cases are handled
    // below.
    Channel *channel = params.size() > 1 ? find(params[1]) : nullptr;
    if (ServerLine::NamesNoChannel(refusal.command)) {
        // Said of names that are not the bot's (a PART, a MODE), it is no refused JOIN.
        if (channel)
            emit refused(line);
        return;
    }
    // With no retry to follow, the raw line goes out at once, and neither the event below nor the
    // schedule is touched.
    if (!m_keepTrying || !channel) {
        emit refused(line);
        return;
    }
    if (!m_toldRefused.contains(channel->name)) {
        m_toldRefused += channel->name;
        emit happened(SessionEvent::Now(SessionEvent::Kind::Refused, VisibleText(ServerLine::RefusalText(line).toLatin1(), 400)));
    }
    const qint64 delay = channel->joinRetry.nextDelay();
    if (delay == RetrySchedule::GiveUp) {
        // A fresh start, so a JOIN refused later gets a full series of retries again.
        channel->joinRetry.reset();
        // The first JOIN is counted with its retries: maxRetries 3 reads as 4 tries.
        emit gaveUp(ServerLine::RefusalText(line)
                    + QStringLiteral(" (gave up after %1 tries to join)").arg(m_policies.joinRetry.maxRetries + 1));
        return;
    }
    channel->retryTimer.start(TimerMs(delay));
}

void ChannelKeeper::hold()
{
    for (const auto &state : m_states) {
        state->rejoinTimer.stop();
        state->retryTimer.stop();
    }
}

// Unlike hold(), this also ends the retry series and lets refusals be told anew. The rejoin counts
// and m_kickedFrom stay, so getting back in on the next connection is still told as a rejoin.
void ChannelKeeper::stop()
{
    m_toldRefused.clear();
    for (const auto &state : m_states) {
        state->rejoinTimer.stop();
        state->retryTimer.stop();
        state->joinRetry.reset();
    }
    if (!m_in.isEmpty()) {
        m_in.clear();
        emit presenceChanged();
    }
}

bool ChannelKeeper::joinDue() const
{
    for (const auto &state : m_states)
        if (state->rejoinTimer.isActive() || state->retryTimer.isActive())
            return true;
    return false;
}

// Runs when either timer fires. schedule must be one of this channel's own two members, as it is
// recognised by its address.
void ChannelKeeper::joinAgain(Channel &channel, RetrySchedule &schedule)
{
    // The profile's channel may have changed, or a further one been removed, since the timer was
    // started. The JOIN is then dropped without counting as a try.
    if (!m_link.isUp() || !isOwn(channel.name))
        return;
    // One JOIN answers both schedules that wait, and counts as a try of each.
    if (&schedule == &channel.rejoin || channel.rejoinTimer.isActive())
        channel.rejoin.noteTry();
    // A single-shot timer is no longer active when it fires, so its schedule is known by address
    // and the other by its running timer. If a retry fires while a rejoin still waits, both note a
    // try. This has to come before the timers are stopped.
    if (&schedule == &channel.joinRetry || channel.retryTimer.isActive())
        channel.joinRetry.noteTry();
    // Stopping both keeps the schedule that was still waiting from sending a second JOIN.
    channel.rejoinTimer.stop();
    channel.retryTimer.stop();
    m_link.send(IRC::MakeJoins({{channel.name, keyOf(channel.name)}}));
}
