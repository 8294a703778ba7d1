// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the fixtures of real IRC servers share: a free port, private files, a
// bounded probe that the server answers as itself, and a bounded stop by PID.

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QProcess>
#include <QString>

namespace ServerProcess {

constexpr int StartAttempts = 5;
constexpr int StartTimeoutMs = 10'000;
constexpr int StopTimeoutMs = 5'000;

// A port nobody listens on at this moment, on both loopback addresses when
// bothFamilies is set. Another process may take it before the server binds it;
// the fixture's start then notices and tries another.
quint16 FreePort(bool bothFamilies = false);
// count different such ports, for a server that listens on several; empty when
// there are not so many.
QList<quint16> FreePorts(int count, bool bothFamilies = false);
// ::1 is configured and can be bound here.
bool HasIpv6Loopback();
// A name of its own per instance, so a probe cannot mistake another server for it.
QByteArray UniqueName(const QByteArray &kind);
bool WriteFile(const QString &path, const QByteArray &bytes);
// Waits until the server at port answers an unregistered PING with a line from
// serverName. False with *error set when the process ends or the time runs out.
bool WaitUntilAnswering(QProcess &process, const QHostAddress &address, quint16 port,
                        const QByteArray &serverName, QString *error);
// SIGTERM, then SIGKILL when it has not ended within StopTimeoutMs.
void Stop(QProcess &process);
// The last bytes of a file, for an error message.
QString Tail(const QString &path, int bytes = 600);

} // namespace ServerProcess
