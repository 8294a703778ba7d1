// SPDX-License-Identifier: GPL-3.0-or-later
#include "run/SystemdNotify.h"

#include <QTimer>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#ifndef Q_OS_WIN
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#endif

// The notification protocol is the service manager's documented, stable one
// (sd_notify(3)): one datagram on the AF_UNIX socket in $NOTIFY_SOCKET, and
// the watchdog's interval in $WATCHDOG_USEC for the process in $WATCHDOG_PID.
// Spoken here, so the program does not load libsystemd and what it brings.
namespace {
#ifdef Q_OS_WIN
// No systemd on Windows: nothing to tell.
uint64_t watchdogUsec()
{
    return 0;
}

void notify(const QByteArray &) {}
#else
// The interval in microseconds, 0 when the watchdog is not for this process.
uint64_t watchdogUsec()
{
    const char *usec = std::getenv("WATCHDOG_USEC");
    if (!usec || !*usec)
        return 0;
    if (const char *pid = std::getenv("WATCHDOG_PID"); pid && *pid && std::strtoll(pid, nullptr, 10) != ::getpid())
        return 0;
    char *end = nullptr;
    const unsigned long long value = std::strtoull(usec, &end, 10);
    return end && *end == '\0' ? uint64_t(value) : 0;
}

void notify(const QByteArray &state)
{
    const char *path = std::getenv("NOTIFY_SOCKET");
    if (!path || (path[0] != '/' && path[0] != '@'))
        return; // not under a service manager (or an address kind this program does not speak)
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const size_t length = std::strlen(path);
    if (length >= sizeof address.sun_path)
        return;
    std::memcpy(address.sun_path, path, length);
    if (path[0] == '@')
        address.sun_path[0] = '\0'; // the abstract namespace
    static const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    const auto size = socklen_t(offsetof(sockaddr_un, sun_path) + length + (path[0] == '@' ? 0 : 1));
    ::sendto(fd, state.constData(), size_t(state.size()), MSG_NOSIGNAL, reinterpret_cast<const sockaddr *>(&address),
             size);
}
#endif
} // namespace

SystemdNotify::SystemdNotify(QObject *parent) : QObject(parent)
{
    const uint64_t usec = watchdogUsec();
    if (usec == 0)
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
    notify(state);
}
