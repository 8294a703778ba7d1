// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// SIGTERM and SIGINT as a Qt signal on the event loop. The handler only
// writes the signal's number to a pipe (async-signal-safe); the loop reads it.
// On Windows the console's events stand in for them: Ctrl+C is SIGINT;
// Ctrl+Break, closing the console, logging off and shutting down are SIGTERM.

#include <QObject>

class QSocketNotifier;

class SignalWatch : public QObject
{
    Q_OBJECT
public:
    // One at a time in a process.
    explicit SignalWatch(QObject *parent = nullptr);
    ~SignalWatch() override;

signals:
    void stopAsked(int signalNumber);

private:
    void readPipe();

    QSocketNotifier *m_notifier = nullptr;
};
