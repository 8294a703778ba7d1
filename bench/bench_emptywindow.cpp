// SPDX-License-Identifier: GPL-3.0-or-later
// The yardstick for the program's memory: an empty QMainWindow, shown,
// in the program's style on the same display. With --socket tcp|ssl <port> it also holds a connected
// QTcpSocket or QSslSocket (unencrypted), to show what the TLS-capable socket
// class costs by itself. Prints its memory (see Probe::memoryLine) once the
// event loop has settled, then quits.
//
//   tervalon_bench_emptywindow [--socket tcp|ssl <port>]     (run by tervalon_bench)

#include "BenchText.h"
#include "Probe.h"

#include <QApplication>
#include <QHostAddress>
#include <QSslSocket>
#include <QTcpSocket>
#include <QStyle>
#include <QStyleFactory>
#include <QTimer>
#include <QMainWindow>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // The program's style, so the two differ by the program alone.
    if (QStyle *classic = QStyleFactory::create(QStringLiteral("Windows")))
        QApplication::setStyle(classic);
    QMainWindow window;
    window.resize(282, 140); // the main window's size
    window.show();

    std::unique_ptr<QTcpSocket> socket;
    if (argc == 4 && std::strcmp(argv[1], "--socket") == 0) {
        if (std::strcmp(argv[2], "ssl") == 0)
            socket = std::make_unique<QSslSocket>();
        else
            socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QHostAddress::LocalHost, quint16(std::atoi(argv[3])));
        if (!socket->waitForConnected(Bench::ChildTimeoutMs)) {
            std::fprintf(stderr, "cannot connect: %s\n", qPrintable(socket->errorString()));
            return 1;
        }
    } else if (argc != 1) {
        std::fprintf(stderr, "usage: %s [--socket tcp|ssl <port>]\n", argv[0]);
        return 2;
    }

    QTimer::singleShot(Bench::SettleMs, &app, [] {
        std::printf("%s\n", Probe::memoryLine().c_str());
        std::fflush(stdout);
        QCoreApplication::exit(0);
    });
    return app.exec();
}
