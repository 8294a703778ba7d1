// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The bot without a window: it loads the profile it was given, goes online,
// and says on standard error what the window would show, one line per event
// (EventLines). Under systemd it tells the service manager its state
// (SystemdNotify). SIGTERM and SIGINT do what Offline does; it then ends with
// status 0. When no further attempt follows on its own (an end for good, or
// a failed attempt without reconnection) it ends with status 1; an unknown
// profile ends it with status 2.
//
// A bot that finds its ident port held (another bot registering) tries again
// every second for a while, then connects without ident and says so; one that
// may not open it at all (no root, no capability) connects without at once.

#include "run/CommandLine.h"
#include "run/EventLines.h"
#include "run/ProfileBot.h"

#include <QElapsedTimer>
#include <QObject>
#include <QStringList>

class QTimer;
class SignalWatch;
class SystemdNotify;

class HeadlessBot : public QObject
{
    Q_OBJECT
public:
    static constexpr int StopWaitMs = 5'000;

    explicit HeadlessBot(const StartOptions &options, QObject *parent = nullptr);
    ~HeadlessBot() override;

    // Loads the profile and goes online; the end comes out of finished().
    void start();

signals:
    void finished(int exitStatus);

private:
    void goOnline();
    void goOnlineNow();
    void stop(int signalNumber);
    void finish(int exitStatus);
    void tell(const SessionEvent &event);
    void tell(SessionEvent::Severity severity, const QString &text);
    void noteEvent(const SessionEvent &event);
    void noteError(const QString &message);
    void viewChanged();
    void stateChanged();
    void checkEnd();
    bool hasEnded() const;
    QString serviceStatus() const;

    StartOptions m_options;
    ProfileBot m_bot;
    // Where the events go; another consumer (a log file) can sit beside it.
    EventLines m_lines;
    SystemdNotify *m_notify;
    SignalWatch *m_signals;
    QTimer *m_identRetry;
    QElapsedTimer m_identWait;
    QTimer *m_stopWait;
    QString m_lastStatus; // panel 0 as last written
    QString m_lastReason; // why the last connection or attempt ended
    QStringList m_said; // event texts of this attempt, so its error is not written twice
    bool m_identTold = false; // the wait for the ident port was written
    bool m_started = false; // the first attempt has started
    bool m_stopping = false;
    bool m_finished = false;
    bool m_endedForGood = false;
};

// The headless program: no display variables, a QCoreApplication, the bot;
// returns the exit status.
int RunHeadless(int &argc, char **argv, const StartOptions &options);
