// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the command options dialog reads and writes, without its widgets: the
// commands that take options, the bot's channels, the options as the
// dialog's controls hold them, and why options are refused.

#include "storage/CommandOptions.h"
#include "storage/ConnectionSettings.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QList>
#include <QString>

// One command's options as the controls hold them.
struct CommandOptionsFields
{
    CommandOptions::Who who = CommandOptions::Who::Everyone;
    CommandOptions::Answer answer = CommandOptions::Answer::Here;
    bool guardCooldown = true;
    int cooldownSeconds = 0;
    bool placeholders = false;
    bool announce = false;
    int everyMinutes = 60;
    QString channel;

    friend bool operator==(const CommandOptionsFields &, const CommandOptionsFields &) = default;
};

// The minutes offered when an announcement is first turned on.
constexpr int DefaultEveryMinutes = 60;

// The fields showing stored options. While the guard's repeat rule is chosen
// the seconds show the rule's own (guardRepeatSeconds), a start when the
// user turns it off; with no announcement the channel offered is
// defaultChannel.
CommandOptionsFields FieldsOf(const CommandOptions &options, int guardRepeatSeconds,
                              const QByteArray &defaultChannel);

// The options the fields say. What they do not show comes from stored: the
// channel of an announcement that is off. Throws AppError for a channel text
// that is not Latin-1.
CommandOptions OptionsOf(const CommandOptionsFields &fields, const CommandOptions &stored);

// The commands of a command list (CommandStore::LoadCommandList) that take
// options: each once, as first spelt, without "!info", which is built in.
QByteArrayList OptionCommands(const QByteArrayList &commandList);

// The bot's channels: the profile's own, then the further ones, each once.
QByteArrayList BotChannels(const QByteArray &profileChannel, const QList<ChannelEntry> &further);

// A problem of the command's options as the box says it, naming the command.
QString CommandRefusal(const QByteArray &command, const QString &problem);

// Why the command's options cannot be kept, as the box says it, naming the
// command; empty when they can.
QString CommandOptionsRefusal(const QByteArray &command, const CommandOptions &options,
                              const QByteArrayList &channels);
