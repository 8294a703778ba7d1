// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The guard against abuse, asked once a line would get an answer (chatter
// never reaches it). Per sender host, so a new nick starts nothing afresh:
// more commands than the rules allow within their window, and the host is
// ignored for a while, said once. The same command in the same channel is
// answered once within the repeat time: the answer is still on everyone's
// screen. Senders on the ignore list (nick!user@host masks with * and ?,
// compared in the server's case mapping) are never answered.
//
// What it holds back is counted for the user to see. The clock is given, so
// tests move time instead of waiting minutes.

#include "common/GuardRules.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QByteArrayView>
#include <QHash>
#include <QList>

#include <functional>

class CommandGuard
{
public:
    using Clock = std::function<qint64()>; // milliseconds, monotonic

    // Its numbers and masks, as the profile's settings keep them.
    using Rules = GuardRules;

    // How the server compares nicks and channels (005 CASEMAPPING).
    enum class CaseMapping { Ascii, Rfc1459, StrictRfc1459 };

    enum class Verdict {
        Answer,
        Repeated, // the same command in the same channel, too soon
        StartsIgnoring, // this command went past the flood rule: the host is ignored from now
        Ignoring, // the host is still ignored
        Listed, // the sender matches the ignore list: the first time for this host
        ListedAgain, // the same, again
    };

    explicit CommandGuard(Clock clock);

    void setRules(const Rules &rules);
    const Rules &rules() const { return m_rules; }
    // The mapping of the current server; rfc1459 until its 005 says otherwise.
    void setCaseMapping(CaseMapping mapping) { m_mapping = mapping; }
    CaseMapping caseMapping() const { return m_mapping; }

    // The command text from prefix ("nick!user@host"), in channel (empty when
    // said privately: the repeat rule is one of channels), counted as asked.
    // repeatSeconds: the command's own cool-down; -1 for the rules' repeat time.
    Verdict check(QByteArrayView prefix, QByteArrayView channel, QByteArrayView command, int repeatSeconds = -1);

    // Commands held back over the guard's life: repeats, and those of
    // ignored or listed senders.
    qint64 repeatsHeld() const { return m_repeatsHeld; }
    qint64 ignoredHeld() const { return m_ignoredHeld; }

    // The mapping a 005 CASEMAPPING value names; rfc1459 for one it does not know.
    static CaseMapping CaseMappingOf(QByteArrayView value);
    // The text in lower case as the mapping has it ('[' is '{' in rfc1459).
    static QByteArray Folded(QByteArrayView text, CaseMapping mapping);
    // Whether text matches the mask (* any run, ? one byte) under the mapping.
    static bool Matches(QByteArrayView mask, QByteArrayView text, CaseMapping mapping);
    // A mask as users write it, made whole: "nick" is "nick!*@*", "user@host" is "*!user@host".
    static QByteArray WholeMask(const QByteArray &mask);

private:
    struct Sender
    {
        QList<qint64> asked; // within the flood window, oldest first
        qint64 ignoredUntil = 0;
        bool listedNoted = false;
    };

    void prune(qint64 now);

    Clock m_clock;
    Rules m_rules;
    QByteArrayList m_masks; // whole
    CaseMapping m_mapping = CaseMapping::Rfc1459;
    QHash<QByteArray, Sender> m_senders; // by host, lower case
    QHash<QByteArray, qint64> m_answered; // channel and command (folded) -> until when it is not repeated
    qint64 m_repeatsHeld = 0;
    qint64 m_ignoredHeld = 0;
};
