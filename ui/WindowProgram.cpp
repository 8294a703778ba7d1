// SPDX-License-Identifier: GPL-3.0-or-later
// The program with its window, in a module of its own (tervalon-window.so):
// the program loads it only to show the window, so the headless program
// carries none of Qt's widgets, painting and fonts.

#include "run/WindowModule.h"
#include "ui/Application.h"
#include "ui/ClassicStyle.h"

#include <QApplication>
#include <QIcon>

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

extern "C" Q_DECL_EXPORT int TervalonRunWindow(int &argc, char **argv, const StartOptions &options)
{
    QtHandler = qInstallMessageHandler(HoldMessage);
    QApplication app(argc, argv);
    ReleaseMessages();
    QApplication::setWindowIcon(QIcon(ReadPng(QStringLiteral(":/tervalon.png"))));
    QGuiApplication::setDesktopFileName(QStringLiteral("tervalon"));
    Application tervalon(options.identPort);
    tervalon.start(options);
    return app.exec();
}
