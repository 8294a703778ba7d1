// SPDX-License-Identifier: GPL-3.0-or-later
// The plain Qt socket bot as a process of its own, for the yardstick of the
// headless program's memory: a QCoreApplication and QtSocketBot, nothing
// else. Runs until the server closes the connection.
//
//   tervalon_bench_qtbot <port>     (run by tervalon_bench)

#include "QtSocketBot.h"

#include <QCoreApplication>
#include <QTcpSocket>

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <port>\n", argv[0]);
        return 2;
    }
    QtSocketBot bot(quint16(std::atoi(argv[1])));
    if (auto *socket = bot.findChild<QTcpSocket *>())
        QObject::connect(socket, &QTcpSocket::disconnected, &app, &QCoreApplication::quit);
    return app.exec();
}
