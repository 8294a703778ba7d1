// SPDX-License-Identifier: GPL-3.0-or-later
// The whole program as a user runs it: the five windows made as main.cpp
// makes them, the main window shown, the profile loaded through the Profiles
// dialog (Program > Profil, its name typed, Load), online against the
// benchmark's scripted server, with the activity model, the log file and the
// tray where the desktop has one. Once the event loop has settled it prints
// its memory (see Probe::memoryLine). Then:
//  - given a time, it stays online that long and prints how often its threads
//    woke meanwhile ("WakeUps N"), and quits;
//  - with --serve, it stays online for the benchmark's requests until the
//    server closes the connection, and quits;
//  - else it quits at once.
//
//   tervalon_bench_window <port> [idle-ms]          (run by tervalon_bench)
//   tervalon_bench_window --serve <port> <folder>   (PROFILES in the folder)

#include "BenchProfile.h"
#include "BenchText.h"
#include "Probe.h"

#include "ui/Application.h"
#include "ui/MainForm_Unit.h"
#include "ui/ProfilesForm_Unit.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const bool serve = argc == 4 && std::strcmp(argv[1], "--serve") == 0;
    if (!serve && argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: %s <port> [idle-ms] | --serve <port> <folder>\n", argv[0]);
        return 2;
    }
    const auto port = quint16(std::atoi(argv[serve ? 2 : 1]));
    const int idleMs = !serve && argc == 3 ? std::atoi(argv[2]) : 0;

    QTemporaryDir dir;
    if (!QDir::setCurrent(serve ? QString::fromLocal8Bit(argv[3]) : dir.path()) || !Bench::WriteProfile(port))
        return 1;
    Application tervalon(0); // ident on a free port: the benchmark's server makes no ident query

    TMainForm *window = tervalon.mainForm();
    window->show();
    // The Profiles dialog, as a user loads a profile: it opens modal, so the
    // typing and the click are queued into its own loop.
    TProfilesForm *profiles = tervalon.profilesForm();
    QTimer::singleShot(0, profiles, [profiles] {
        profiles->findChild<QLineEdit *>(QStringLiteral("ProfilesEdit"))->setText(QString::fromLatin1(Bench::ProfileName));
        profiles->findChild<QPushButton *>(QStringLiteral("LoadButton"))->click();
    });
    window->findChild<QAction *>(QStringLiteral("Profil1"))->trigger();
    if (tervalon.profile().Name != Bench::ProfileName) {
        std::fprintf(stderr, "the Profiles dialog did not load the profile\n");
        return 1;
    }
    window->findChild<QPushButton *>(QStringLiteral("OnlineButton"))->click();

    int status = 1;
    QTimer giveUp;
    giveUp.setSingleShot(true);
    QObject::connect(&giveUp, &QTimer::timeout, &app, [] {
        std::fprintf(stderr, "the window did not go online\n");
        QCoreApplication::exit(1);
    });
    giveUp.start(Bench::ChildTimeoutMs);
    Session &session = tervalon.session();
    if (serve) {
        // The server's close ends the run (before any reconnection).
        QObject::connect(&session, &Session::happened, &app, [](const SessionEvent &event) {
            if (event.kind == SessionEvent::Kind::Closed || event.kind == SessionEvent::Kind::LinkLost)
                QMetaObject::invokeMethod(qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
        });
    }
    QObject::connect(&session, &Session::viewChanged, &app, [&status, &session, &giveUp, idleMs, serve] {
        if (session.status() != QLatin1String("Status: Online") || status == 0)
            return;
        status = 0;
        giveUp.stop(); // its own timer must not count as a wake-up
        QTimer::singleShot(Bench::SettleMs, qApp, [idleMs, serve] {
            std::printf("%s\n", Probe::memoryLine().c_str());
            std::fflush(stdout);
            if (serve)
                return;
            if (idleMs <= 0) {
                QCoreApplication::exit(0);
                return;
            }
            // The timer that ends the wait wakes the program once: not counted.
            const long before = Probe::wakeUps(0);
            QTimer::singleShot(idleMs, qApp, [before] {
                std::printf("WakeUps %ld\n", std::max(0L, Probe::wakeUps(0) - before - 1));
                std::fflush(stdout);
                QCoreApplication::exit(0);
            });
        });
    });
    return app.exec();
}
