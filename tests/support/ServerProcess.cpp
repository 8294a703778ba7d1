// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/ServerProcess.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>
#include <vector>

namespace ServerProcess {

quint16 FreePort(bool bothFamilies)
{
    return FreePorts(1, bothFamilies).value(0);
}

QList<quint16> FreePorts(int count, bool bothFamilies)
{
    // Each listener stays open until all are found, so no port comes twice.
    std::vector<std::unique_ptr<QTcpServer>> held;
    QList<quint16> ports;
    for (int attempt = 0; ports.size() < count && attempt < StartAttempts * count; ++attempt) {
        auto v4 = std::make_unique<QTcpServer>();
        if (!v4->listen(QHostAddress::LocalHost, 0))
            return {};
        if (bothFamilies) {
            auto v6 = std::make_unique<QTcpServer>();
            if (!v6->listen(QHostAddress::LocalHostIPv6, v4->serverPort()))
                continue;
            held.push_back(std::move(v6));
        }
        ports += v4->serverPort();
        held.push_back(std::move(v4));
    }
    return ports.size() == count ? ports : QList<quint16>();
}

bool HasIpv6Loopback()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHostIPv6, 0);
}

QByteArray UniqueName(const QByteArray &kind)
{
    return kind + QByteArray::number(QRandomGenerator::global()->generate(), 16) + ".tervalon.test";
}

bool WriteFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush();
}

bool WaitUntilAnswering(QProcess &process, const QHostAddress &address, quint16 port,
                        const QByteArray &serverName, QString *error)
{
    const QByteArray expected = ":" + serverName + " ";
    const QDeadlineTimer deadline(StartTimeoutMs);
    while (!deadline.hasExpired()) {
        if (process.state() != QProcess::Running) {
            *error = QStringLiteral("%1 ended at start (exit code %2)").arg(process.program()).arg(process.exitCode());
            return false;
        }
        QTcpSocket probe;
        probe.connectToHost(address, port);
        if (probe.waitForConnected(250)) {
            probe.write("PING probe\r\n");
            QByteArray reply;
            while (!reply.contains('\n') && probe.waitForReadyRead(1000))
                reply += probe.readAll();
            if (reply.startsWith(expected))
                return true;
            *error = QStringLiteral("port %1 answered by someone else: %2").arg(port).arg(QString::fromLatin1(reply));
            return false;
        }
        process.waitForFinished(50); // a short pause that also notices an early end
    }
    *error = QStringLiteral("%1 did not answer on port %2 within %3 ms").arg(process.program()).arg(port).arg(StartTimeoutMs);
    return false;
}

void Stop(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate(); // SIGTERM to its PID
    if (!process.waitForFinished(StopTimeoutMs)) {
        process.kill(); // SIGKILL
        process.waitForFinished(StopTimeoutMs);
    }
}

QString Tail(const QString &path, int bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    if (file.size() > bytes)
        file.seek(file.size() - bytes);
    return QString::fromLatin1(file.readAll()).trimmed();
}

} // namespace ServerProcess
