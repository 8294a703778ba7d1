// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/CommandOptionsFields.h"

#include "storage/AnsiText.h"
#include "ui/FormParts.h"

#include <algorithm>

namespace {
// Appends text unless the list holds it already, compared as commands and
// channels are: without regard to case.
void AddOnce(QByteArrayList &list, const QByteArray &text)
{
    // A profile without a channel of its own thus adds no blank entry to the list.
    if (text.isEmpty())
        return;
    // The first spelling wins: after "!Op", a later "!op" is dropped.
    if (std::none_of(list.begin(), list.end(), [&](const QByteArray &had) { return AnsiSameText(had, text); }))
        list += text;
}
} // namespace

// The counterpart of OptionsOf: special stored numbers become a check mark plus a number fit to
// show.
CommandOptionsFields FieldsOf(const CommandOptions &options, int guardRepeatSeconds,
                              const QByteArray &defaultChannel)
{
    CommandOptionsFields fields;
    fields.who = options.who;
    fields.answer = options.answer;
    // A negative cooldown stands for the guard's own rule. With -1 stored and a guard of 30
    // seconds, the fields hold true and 30; a stored 0 is a cooldown of its own, so they hold
    // false and 0.
    fields.guardCooldown = options.cooldownSeconds < 0;
    fields.cooldownSeconds = fields.guardCooldown ? guardRepeatSeconds : options.cooldownSeconds;
    fields.placeholders = options.placeholders;
    fields.announce = options.everyMinutes > 0;
    fields.everyMinutes = fields.announce ? options.everyMinutes : DefaultEveryMinutes;
    // A stored channel wins over the default even while the announcement is off.
    fields.channel = TextOf(options.announceChannel.isEmpty() ? defaultChannel : options.announceChannel);
    return fields;
}

CommandOptions OptionsOf(const CommandOptionsFields &fields, const CommandOptions &stored)
{
    CommandOptions options;
    options.who = fields.who;
    options.answer = fields.answer;
    // The seconds shown under the guard's rule are dropped and -1 is stored, so the command goes
    // on following the guard when its number changes later.
    options.cooldownSeconds = fields.guardCooldown ? -1 : fields.cooldownSeconds;
    options.placeholders = fields.placeholders;
    // Zero is the stored form of off; the minutes still in the field are not kept.
    options.everyMinutes = fields.announce ? fields.everyMinutes : 0;
    // Turned off, the announcement keeps whatever channel the file named.
    options.announceChannel = fields.announce ? BytesOf(fields.channel.trimmed()) : stored.announceChannel;
    return options;
}

QByteArrayList OptionCommands(const QByteArrayList &commandList)
{
    QByteArrayList commands;
    // The comparison ignores case, so "!INFO" is left out too.
    for (const QByteArray &command : commandList)
        if (!AnsiSameText(command, "!info"))
            AddOnce(commands, command);
    return commands;
}

QByteArrayList BotChannels(const QByteArray &profileChannel, const QList<ChannelEntry> &further)
{
    QByteArrayList channels;
    // Added first, so the profile's channel leads the list and its spelling stays if a further
    // channel repeats it.
    AddOnce(channels, profileChannel);
    for (const ChannelEntry &channel : further)
        AddOnce(channels, channel.Name);
    return channels;
}

QString CommandRefusal(const QByteArray &command, const QString &problem)
{
    // The problem reads on after the command's name; a quoted name keeps its case.
    QString text = problem;
    // The empty check comes first because front() needs a character. Only the first letter
    // changes: "No channel" reads on as "no channel".
    if (!text.isEmpty() && text.front().isUpper())
        text.front() = text.front().toLower();
    // Both texts go into one arg() call, so a "%2" inside the command's name is not taken for a
    // placeholder.
    return QStringLiteral("Command \"%1\": %2").arg(TextOf(command), text);
}

QString CommandOptionsRefusal(const QByteArray &command, const CommandOptions &options,
                              const QByteArrayList &channels)
{
    // An empty problem means the options are accepted, and it must stay empty here rather than
    // gain the command's name.
    const QString problem = CommandOptionsProblem(options, channels);
    return problem.isEmpty() ? QString() : CommandRefusal(command, problem);
}
