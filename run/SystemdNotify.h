// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the service manager hears of a headless bot (sd_notify): READY=1,
// STATUS= as the bot's state changes, STOPPING=1, and WATCHDOG=1 at half the
// interval of WATCHDOG_USEC while the event loop runs. Outside systemd
// (no NOTIFY_SOCKET), and on Windows, every call does nothing.

#include <QObject>
#include <QString>

class QTimer;

class SystemdNotify : public QObject
{
    Q_OBJECT
public:
    explicit SystemdNotify(QObject *parent = nullptr);

    void ready();
    // Sent only when it differs from the last one.
    void status(const QString &text);
    void stopping();

private:
    void send(const QByteArray &state);

    QString m_status;
    QTimer *m_watchdog = nullptr;
};
