// SPDX-License-Identifier: GPL-3.0-or-later
#include "run/CommandLine.h"
#include "run/HeadlessBot.h"
#include "ui/Application.h"
#include "ui/ClassicStyle.h"

#include <QApplication>
#include <QIcon>

#include <cstdio>
#include <unistd.h>
#include <vector>

namespace {
// While the window's platform starts, Qt's messages are held back: one that
// cannot start (no display, or one that cannot be reached) ends in Qt's abort
// after lines that tell a user nothing they can do. Then one line says what
// to do instead, and the status is that of a wrong use.
struct HeldMessage
{
    QtMsgType type;
    QByteArray category;
    QString text;
};
QtMessageHandler QtHandler = nullptr;
std::vector<HeldMessage> Held;

void HoldMessage(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type == QtFatalMsg && text.contains(QLatin1String("platform plugin"))) {
        static const char line[] = "no display: use --headless --profile NAME, see --help\n";
        [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, line, sizeof line - 1);
        ::_exit(CommandLine::WrongUseStatus);
    }
    if (type == QtFatalMsg) {
        QtHandler(type, context, text);
        return;
    }
    Held.push_back({type, QByteArray(context.category ? context.category : ""), text});
}

// After the platform started: what was held goes out as it would have.
void ReleaseMessages()
{
    qInstallMessageHandler(QtHandler);
    for (const HeldMessage &message : Held) {
        const QMessageLogContext context(nullptr, 0, nullptr, message.category.constData());
        QtHandler(message.type, context, message.text);
    }
    Held.clear();
}
} // namespace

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

    QtHandler = qInstallMessageHandler(HoldMessage);
    QApplication app(argc, argv);
    ReleaseMessages();
    QApplication::setWindowIcon(QIcon(ReadPng(QStringLiteral(":/tervalon.png"))));
    QGuiApplication::setDesktopFileName(QStringLiteral("tervalon"));
    Application tervalon(options.identPort);
    tervalon.start(options);
    return app.exec();
}
