// SPDX-License-Identifier: GPL-3.0-or-later
#include "run/CommandLine.h"
#include "run/HeadlessBot.h"
#include "run/WindowModule.h"

#include <QString>
#include <QStringList>

#include <cstdio>

int main(int argc, char *argv[])
{
    // Read before anything starts: a wrong use touches nothing and needs no display.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments += QString::fromLocal8Bit(argv[i]);
    const CommandLine command = ParseCommandLine(arguments);
    if (command.action != CommandLine::Action::Run) {
        std::fputs(command.output.toLocal8Bit().constData(), command.exitCode == 0 ? stdout : stderr);
        return command.exitCode;
    }
    const StartOptions &options = command.options;
    // PROFILES lives under the current directory.
    if (!options.data.isEmpty()) {
        if (const QString why = EnterDataFolder(options.data); !why.isEmpty()) {
            std::fputs(WrongUseText(why).toLocal8Bit().constData(), stderr);
            return CommandLine::WrongUseStatus;
        }
    }
    if (options.headless)
        return RunHeadless(argc, argv, options);
    return RunWindow(argc, argv, options);
}
