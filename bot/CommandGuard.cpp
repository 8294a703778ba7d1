// SPDX-License-Identifier: GPL-3.0-or-later
#include "bot/CommandGuard.h"

#include <utility>

namespace {
// Past this many senders or answers kept, what no rule needs any more goes.
constexpr qsizetype PruneAt = 1024;

// Works on single bytes, so the bytes of a UTF-8 sequence above 0x7F come through unchanged under
// every mapping.
char FoldByte(char c, CommandGuard::CaseMapping mapping)
{
    if (c >= 'A' && c <= 'Z')
        return char(c - 'A' + 'a');
    if (mapping == CommandGuard::CaseMapping::Ascii)
        return c;
    // RFC 1459 2.2: {}| are the lower case of []\, and rfc1459 adds ^ of ~.
    switch (c) {
    case '[':
        return '{';
    case ']':
        return '}';
    case '\\':
        return '|';
    case '~':
        return mapping == CommandGuard::CaseMapping::Rfc1459 ? '^' : c;
    default:
        return c;
    }
}

// The last '@' counts: "nick!user@host" gives "host", and a prefix without one is taken whole.
QByteArrayView HostOf(QByteArrayView prefix)
{
    const qsizetype at = prefix.lastIndexOf('@');
    return at < 0 ? prefix : prefix.sliced(at + 1);
}
} // namespace

CommandGuard::CommandGuard(Clock clock) : m_clock(std::move(clock)) {}

// Senders and answers already kept stay as they are, so an ignore that is running ends at the time
// set when it began.
void CommandGuard::setRules(const Rules &rules)
{
    m_rules = rules;
    m_masks.clear();
    // An empty mask would be completed to "!*@*", so it is dropped here.
    for (const QByteArray &mask : rules.masks)
        if (!mask.isEmpty())
            m_masks += WholeMask(mask);
}

// The order of the rules matters: a listed or ignored sender is turned away before anything is
// counted, while a command held as a repeat has already counted towards the flood rule.
CommandGuard::Verdict CommandGuard::check(QByteArrayView prefix, QByteArrayView channel, QByteArrayView command,
                                          int repeatSeconds)
{
    const int repeat = repeatSeconds < 0 ? m_rules.repeatSeconds : repeatSeconds;
    const qint64 now = m_clock();
    // Must come before the lookup below, as removing entries could leave the reference to the
    // sender dangling.
    prune(now);
    Sender &sender = m_senders[Folded(HostOf(prefix), CaseMapping::Ascii)];
    for (const QByteArray &mask : std::as_const(m_masks)) {
        if (Matches(mask, prefix, m_mapping)) {
            ++m_ignoredHeld;
            return std::exchange(sender.listedNoted, true) ? Verdict::ListedAgain : Verdict::Listed;
        }
    }
    // Commands sent meanwhile do not lengthen the ignoring; at exactly ignoredUntil the host is
    // heard again.
    if (sender.ignoredUntil > now) {
        ++m_ignoredHeld;
        return Verdict::Ignoring;
    }
    if (m_rules.floodRuleOn()) {
        const qint64 window = qint64(m_rules.floodSeconds) * 1000;
        while (!sender.asked.isEmpty() && now - sender.asked.first() >= window)
            sender.asked.removeFirst();
        sender.asked += now;
        // The current command is already in the list: with 5 allowed, the sixth within the window
        // starts the ignoring. The list is emptied so that the host begins from zero afterwards.
        if (sender.asked.size() > m_rules.floodCommands) {
            sender.asked.clear();
            sender.ignoredUntil = now + qint64(m_rules.ignoreSeconds) * 1000;
            ++m_ignoredHeld;
            return Verdict::StartsIgnoring;
        }
    }
    if (!channel.isEmpty() && repeat > 0) {
        const QByteArray key = Folded(channel, m_mapping) + ' ' + command.toByteArray();
        const auto until = m_answered.constFind(key);
        if (until != m_answered.cend() && now < *until) {
            ++m_repeatsHeld;
            return Verdict::Repeated;
        }
        // Reached only when the command is let through, so held repeats do not push the time
        // further out.
        m_answered.insert(key, now + qint64(repeat) * 1000);
    }
    return Verdict::Answer;
}

// Keeps the tables small under a stream of new hosts: what no rule looks at
// any more is forgotten (a listed host is only noted again).
void CommandGuard::prune(qint64 now)
{
    // Below the threshold nothing is scanned. The times are in order, so the last one being out of
    // the window means they all are.
    if (m_senders.size() >= PruneAt) {
        const qint64 window = qint64(m_rules.floodSeconds) * 1000;
        m_senders.removeIf([&](const QHash<QByteArray, Sender>::iterator &it) {
            const Sender &sender = it.value();
            return sender.ignoredUntil <= now && (sender.asked.isEmpty() || now - sender.asked.last() >= window);
        });
    }
    if (m_answered.size() >= PruneAt) {
        m_answered.removeIf([&](const QHash<QByteArray, qint64>::iterator &it) { return it.value() <= now; });
    }
}

CommandGuard::CaseMapping CommandGuard::CaseMappingOf(QByteArrayView value)
{
    if (value.compare("ascii", Qt::CaseInsensitive) == 0)
        return CaseMapping::Ascii;
    if (value.compare("strict-rfc1459", Qt::CaseInsensitive) == 0)
        return CaseMapping::StrictRfc1459;
    return CaseMapping::Rfc1459;
}

QByteArray CommandGuard::Folded(QByteArrayView text, CaseMapping mapping)
{
    QByteArray result(text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i)
        result[i] = FoldByte(text[i], mapping);
    return result;
}

// A star first takes nothing; on a later mismatch it takes one byte more and the rest of the mask
// is tried again. With "*ab" on "aab", 'b' fails against the second 'a', the star takes the first
// 'a', and "ab" then fits.
bool CommandGuard::Matches(QByteArrayView mask, QByteArrayView text, CaseMapping mapping)
{
    // The greedy match with one step back to the last star: linear enough
    // for masks and prefixes of a few hundred bytes.
    qsizetype m = 0;
    qsizetype t = 0;
    qsizetype star = -1;
    qsizetype resume = 0;
    while (t < text.size()) {
        if (m < mask.size() && mask[m] == '*') {
            star = m++;
            resume = t;
        } else if (m < mask.size() && (mask[m] == '?' || FoldByte(mask[m], mapping) == FoldByte(text[t], mapping))) {
            ++m;
            ++t;
        } else if (star >= 0) {
            m = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    // The text is used up, so only stars, which may match nothing, can remain.
    while (m < mask.size() && mask[m] == '*')
        ++m;
    return m == mask.size();
}

// Parts not given become stars: "nick!user" is "nick!user@*". A word with neither sign is taken as
// a nick, even if it looks like a host.
QByteArray CommandGuard::WholeMask(const QByteArray &mask)
{
    if (mask.contains('!'))
        return mask.contains('@') ? mask : mask + "@*";
    if (mask.contains('@'))
        return "*!" + mask;
    return mask + "!*@*";
}
