// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/ServerProcess.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>
#include <vector>

#include <signal.h>

// Takes one child program through its life: launch() starts it, waitUntilAnswering() polls its
// port until it answers under the expected name, and stop() ends it, at the latest from the
// destructor. The waits are Qt's blocking ones, so they need no running event loop. The static
// helpers find ports by binding them and talk to a server over a plain socket.
ServerProcess::ServerProcess(const QString &program, const QString &log) : m_log(log)
{
    m_process.setProgram(program);
    m_process.setStandardInputFile(QProcess::nullDevice());
    if (log.isEmpty()) {
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.setStandardErrorFile(QProcess::nullDevice());
    } else {
        // Output truncates the file at each start, so the log covers the latest launch alone.
        // Errors go to the same file and must append, or opening it a second time would wipe it.
        m_process.setStandardOutputFile(m_dir.filePath(log));
        m_process.setStandardErrorFile(m_dir.filePath(log), QIODevice::Append);
    }
}

ServerProcess::~ServerProcess()
{
    // The members still exist here, so the program has its folder while it shuts down.
    stop();
}

bool ServerProcess::hasFolder(QString *error) const
{
    if (m_dir.isValid())
        return true;
    *error = QStringLiteral("no temporary folder: %1").arg(m_dir.errorString());
    return false;
}

QByteArray ServerProcess::encodedPath() const
{
    return QFile::encodeName(m_dir.path());
}

bool ServerProcess::launch(const QStringList &arguments, QString *error)
{
    m_process.setArguments(arguments);
    m_process.start();
    // Started means only that the program runs; whether it listens yet is for waitUntilAnswering()
    // to find out.
    if (m_process.waitForStarted(StartTimeoutMs))
        return true;
    *error = QStringLiteral("%1: %2").arg(m_process.program(), m_process.errorString());
    return false;
}

bool ServerProcess::waitUntilAnswering(const QHostAddress &address, quint16 port, const QByteArray &serverName,
                                       QString *error, const QByteArray &reply)
{
    // For the name a.test and the reply PONG the line must begin with ":a.test PONG ". The space
    // at the end keeps a longer name or word from matching.
    const QByteArray expected = ":" + serverName + " " + (reply.isEmpty() ? QByteArray() : reply + " ");
    const QDeadlineTimer deadline(StartTimeoutMs);
    while (!deadline.hasExpired()) {
        // Asked before each try: once the process has ended, whoever answers on the port is
        // another program.
        if (!isRunning()) {
            *error = endedText();
            return false;
        }
        QTcpSocket probe;
        probe.connectToHost(address, port);
        if (probe.waitForConnected(250)) {
            // A refused connection is tried again, but one that opens gets a single chance: a
            // wrong name, or silence, fails at once without waiting for the deadline.
            const QByteArray answer = PingAnswer(probe);
            if (answer.startsWith(expected))
                return true;
            *error = QStringLiteral("port %1 answered by someone else: %2").arg(port).arg(QString::fromLatin1(answer));
            return false;
        }
        // With no event loop running here, this wait is also what lets QProcess notice the end
        // that isRunning() reports in the next round.
        pauseUnlessEnded(50);
    }
    *error = QStringLiteral("%1 did not answer on port %2 within %3 ms").arg(m_process.program()).arg(port).arg(StartTimeoutMs);
    return false;
}

void ServerProcess::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate(); // SIGTERM to its PID
    // A paused process does not act on SIGTERM until it is resumed, so it uses up this whole wait
    // and then gets SIGKILL.
    if (!m_process.waitForFinished(StopTimeoutMs)) {
        m_process.kill(); // SIGKILL
        m_process.waitForFinished(StopTimeoutMs);
    }
}

void ServerProcess::kill()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    resume(); // a stopped process takes SIGKILL too, but its waiters would wait on
    m_process.kill();
    m_process.waitForFinished(StopTimeoutMs);
}

bool ServerProcess::pause()
{
    // isRunning() must come first: without a process pid() is 0, and ::kill() with 0 signals the
    // caller's whole process group.
    return isRunning() && ::kill(pid_t(pid()), SIGSTOP) == 0;
}

bool ServerProcess::resume()
{
    return isRunning() && ::kill(pid_t(pid()), SIGCONT) == 0;
}

QString ServerProcess::endedText() const
{
    return QStringLiteral("%1 ended at start (exit code %2)").arg(m_process.program()).arg(m_process.exitCode());
}

QString ServerProcess::logTail(const QString &name) const
{
    const QString file = name.isEmpty() ? m_log : name;
    return file.isEmpty() ? QString() : Tail(m_dir.filePath(file));
}

quint16 ServerProcess::FreePort(bool bothFamilies)
{
    // An empty list gives 0, so port 0 means that none was found.
    return FreePorts(1, bothFamilies).value(0);
}

QList<quint16> ServerProcess::FreePorts(int count, bool bothFamilies)
{
    // Each listener stays open until all are found, so no port comes twice.
    std::vector<std::unique_ptr<QTcpServer>> held;
    QList<quint16> ports;
    // Spare tries are for ports taken on IPv6: two ports allow 10 rounds, while a failing IPv4
    // listen gives up at once.
    for (int attempt = 0; ports.size() < count && attempt < StartAttempts * count; ++attempt) {
        auto v4 = std::make_unique<QTcpServer>();
        if (!v4->listen(QHostAddress::LocalHost, 0))
            return {};
        if (bothFamilies) {
            auto v6 = std::make_unique<QTcpServer>();
            // Free on IPv4 but taken on IPv6: this round's listener is dropped and the system
            // picks again.
            if (!v6->listen(QHostAddress::LocalHostIPv6, v4->serverPort()))
                continue;
            held.push_back(std::move(v6));
        }
        ports += v4->serverPort();
        held.push_back(std::move(v4));
    }
    // All or nothing, so a caller never gets a short list. Returning closes the held listeners,
    // which leaves the ports for the server to bind.
    return ports.size() == count ? ports : QList<quint16>();
}

bool ServerProcess::HasIpv6Loopback()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHostIPv6, 0);
}

QByteArray ServerProcess::UniqueName(const QByteArray &kind)
{
    // The random part is 32 bits in hex: kind "irc" with 0x1f2e gives irc1f2e.tervalon.test.
    return kind + QByteArray::number(QRandomGenerator::global()->generate(), 16) + ".tervalon.test";
}

bool ServerProcess::WriteFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush();
}

QByteArray ServerProcess::PingAnswer(QTcpSocket &probe)
{
    probe.write("PING probe\r\n");
    QByteArray answer;
    // An answer may come in pieces, so they are joined until a line end shows; the limit of one
    // second starts anew for each piece.
    while (!answer.contains('\n') && probe.waitForReadyRead(1000))
        answer += probe.readAll();
    return answer;
}

QString ServerProcess::Tail(const QString &path, int bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // A file of 1000 bytes with the limit 600 is read from offset 400; a shorter one is read
    // whole.
    if (file.size() > bytes)
        file.seek(file.size() - bytes);
    return QString::fromLatin1(file.readAll()).trimmed();
}
