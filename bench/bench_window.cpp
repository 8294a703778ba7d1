// SPDX-License-Identifier: GPL-3.0-or-later
// The whole program as a user runs it, for its resident size: the five
// windows made as main.cpp makes them, a profile loaded, online against the
// benchmark's scripted server, the main window shown. Once the event loop has
// settled it prints its memory (see Probe::memoryLine) and quits; given a
// time, it first stays online that long and then prints how often its
// threads woke meanwhile ("WakeUps N").
//
//   tervalon_bench_window <port> [idle-ms]     (run by tervalon_bench)

#include "BenchText.h"
#include "Probe.h"

#include "storage/CommandFile.h"
#include "storage/ConnectionSettings.h"
#include "storage/Profile.h"
#include "storage/ProfileFile.h"
#include "ui/Application.h"
#include "ui/MainForm_Unit.h"

#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: %s <port> [idle-ms]\n", argv[0]);
        return 2;
    }
    const auto port = quint16(std::atoi(argv[1]));
    const int idleMs = argc == 3 ? std::atoi(argv[2]) : 0;

    // A profile as the profiles and IRC options dialogs leave it, with the
    // command that the benchmark asks.
    QTemporaryDir dir;
    if (!dir.isValid() || !QDir::setCurrent(dir.path()))
        return 1;
    Application tervalon(0); // ident on a free port: the benchmark's server makes no ident query
    try {
        ProfileStore profiles(tervalon.profile());
        profiles.LoadProfileList();
        profiles.CreateProfile(Bench::ProfileName, [] { return true; });
        TProfile &profile = tervalon.profile();
        profile.Server = "127.0.0.1";
        profile.Port = port;
        profile.Nick = Bench::Nick;
        profile.Channel = Bench::Channel;
        profiles.SaveProfile();
        tervalon.commands().AddCommand("!rules", {Bench::ReplyOne, Bench::ReplyTwo});
    } catch (...) {
        std::fprintf(stderr, "cannot make the profile\n");
        return 1;
    }

    // Unpaced, as the bot benchmark runs: the scripted server wants both reply lines at once.
    ConnectionSettings unpaced;
    unpaced.PaceOutput = false;
    tervalon.session().setConnectionSettings(unpaced);

    TMainForm *window = tervalon.mainForm();
    window->ShowProfile(Bench::ProfileName);
    window->ProfilesClosed();
    window->show();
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
    QObject::connect(&session, &Session::viewChanged, &app, [&status, &session, &giveUp, idleMs] {
        if (session.status() != QLatin1String("Status: Online") || status == 0)
            return;
        status = 0;
        giveUp.stop(); // its own timer must not count as a wake-up
        QTimer::singleShot(Bench::SettleMs, qApp, [idleMs] {
            std::printf("%s\n", Probe::memoryLine().c_str());
            std::fflush(stdout);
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
