// SPDX-License-Identifier: GPL-3.0-or-later
#include "run/SystemdNotify.h"

#include <QTimer>

#include <systemd/sd-daemon.h>

SystemdNotify::SystemdNotify(QObject *parent) : QObject(parent)
{
    uint64_t usec = 0;
    if (sd_watchdog_enabled(0, &usec) <= 0 || usec == 0)
        return;
    // Pinged from the event loop, so a loop that hangs is noticed.
    m_watchdog = new QTimer(this);
    m_watchdog->setInterval(int(qBound<uint64_t>(1, usec / 2000, 24 * 3600 * 1000)));
    connect(m_watchdog, &QTimer::timeout, this, [this] { send("WATCHDOG=1"); });
    m_watchdog->start();
}

void SystemdNotify::ready()
{
    send("READY=1");
}

void SystemdNotify::status(const QString &text)
{
    if (text == m_status)
        return;
    m_status = text;
    send("STATUS=" + text.toUtf8());
}

void SystemdNotify::stopping()
{
    send("STOPPING=1");
}

void SystemdNotify::send(const QByteArray &state)
{
    sd_notify(0, state.constData());
}
