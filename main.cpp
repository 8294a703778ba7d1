// SPDX-License-Identifier: GPL-3.0-or-later
#include "run/CommandLine.h"
#include "run/HeadlessBot.h"
#include "run/WindowModule.h"

#include <QString>
#include <QStringList>

#include <cstdio>

#ifdef _WIN32
#include <io.h>
#include <windows.h>

namespace {
// The arguments as Windows gives them, in UTF-16: argv holds them in the
// code page, which cannot spell every folder name.
QStringList windowsArguments()
{
    QStringList arguments;
    int count = 0;
    if (wchar_t **list = ::CommandLineToArgvW(::GetCommandLineW(), &count)) {
        for (int i = 0; i < count; ++i)
            arguments += QString::fromWCharArray(list[i]);
        ::LocalFree(list);
    }
    return arguments;
}

// A program of the window kind starts without a console. What it writes
// (--help, a wrong use, the headless bot's lines) goes to the console it was
// started from; standard handles handed over (redirected to a file or a pipe)
// are kept as they are, also where attaching fails. A headless bot needs a
// console of its own for Ctrl+C, Ctrl+Break and the shutdown to reach it:
// where there was none to attach to, it makes one, shown only when the lines
// have nowhere else to go.
void useConsole(bool headless)
{
    const auto handed = [](DWORD which) {
        const HANDLE handle = ::GetStdHandle(which);
        return handle != nullptr && handle != INVALID_HANDLE_VALUE;
    };
    const bool out = handed(STD_OUTPUT_HANDLE);
    const bool err = handed(STD_ERROR_HANDLE);
    if (!::AttachConsole(ATTACH_PARENT_PROCESS)) {
        if (!headless || !::AllocConsole())
            return;
        if (out && err)
            ::ShowWindow(::GetConsoleWindow(), SW_HIDE);
    }
    // The streams and the descriptors 1 and 2 below them, which the event lines use.
    if (!out && std::freopen("CONOUT$", "w", stdout) && ::_fileno(stdout) != 1)
        ::_dup2(::_fileno(stdout), 1);
    if (!err && std::freopen("CONOUT$", "w", stderr) && ::_fileno(stderr) != 2)
        ::_dup2(::_fileno(stderr), 2);
}
} // namespace
#endif

int main(int argc, char *argv[])
{
    // Read before anything starts: a wrong use touches nothing and needs no display.
#ifdef _WIN32
    const QStringList arguments = windowsArguments();
#else
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments += QString::fromLocal8Bit(argv[i]);
#endif
    const CommandLine command = ParseCommandLine(arguments);
#ifdef _WIN32
    if (command.action != CommandLine::Action::Run || command.options.headless)
        useConsole(command.action == CommandLine::Action::Run);
#endif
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
