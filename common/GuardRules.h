// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The guard's rules against abuse, with their defaults, in one place: the
// profile's settings file keeps them and CommandGuard applies them. 0 turns a
// rule off (any of the first three the flood rule): more than floodCommands
// commands from one host within floodSeconds, and the host is ignored for
// ignoreSeconds; the same command in the same channel is answered once
// within repeatSeconds. Senders matching a mask are never answered.

#include <QByteArrayList>

struct GuardRules
{
    // The most any number may be: a day.
    static constexpr int NumberMax = 86'400;
    // nick!user@host masks with * and ?: how many, and how long each.
    static constexpr int MasksMax = 200;
    static constexpr int MaskMax = 200;

    int floodCommands = 12;
    int floodSeconds = 60;
    int ignoreSeconds = 300;
    int repeatSeconds = 10;
    QByteArrayList masks;

    bool floodRuleOn() const { return floodCommands > 0 && floodSeconds > 0 && ignoreSeconds > 0; }

    friend bool operator==(const GuardRules &, const GuardRules &) = default;
};
