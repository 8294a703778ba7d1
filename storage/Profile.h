// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QtGlobal>

// One profile: where the bot connects, as whom, and the channel it serves.
// Strings are single-byte texts; their limits are those of the stored record.
struct TProfile
{
    static constexpr int NameMax = 50;
    static constexpr int ServerMax = 50;
    static constexpr int NickMax = 20;
    static constexpr int ChannelMax = 25;

    QByteArray Name;
    QByteArray Server;
    quint16 Port = 0;
    QByteArray Nick;
    QByteArray Channel;

    friend bool operator==(const TProfile &, const TProfile &) = default;
};
