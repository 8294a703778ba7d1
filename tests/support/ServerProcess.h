// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A server program run for a test (an IRC server, or the services beside
// one): in the foreground, in a private temporary folder that holds its
// configuration and its log, started and stopped by its PID within bounds.
// And what the fixtures of real servers share besides: free ports, names of
// their own, and a probe that a server answers as itself.

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class QTcpSocket;

class ServerProcess
{
public:
    static constexpr int StartAttempts = 5;
    static constexpr int StartTimeoutMs = 10'000;
    static constexpr int StopTimeoutMs = 5'000;

    // log names the file in the folder that takes the program's standard output
    // and error; empty drops them.
    explicit ServerProcess(const QString &program, const QString &log = {});
    ~ServerProcess();
    ServerProcess(const ServerProcess &) = delete;
    ServerProcess &operator=(const ServerProcess &) = delete;

    // False with *error set when the private folder could not be made.
    bool hasFolder(QString *error) const;
    QString path() const { return m_dir.path(); }
    QString filePath(const QString &name) const { return m_dir.filePath(name); }
    // The folder as configuration files spell it.
    QByteArray encodedPath() const;

    // Starts the program with these arguments; false with *error set when it
    // has not started within StartTimeoutMs.
    bool launch(const QStringList &arguments, QString *error);
    // Waits until the server at port answers an unregistered PING with a line
    // from serverName, its command word being reply when one is given. False
    // with *error set when the process ends or the time runs out.
    bool waitUntilAnswering(const QHostAddress &address, quint16 port, const QByteArray &serverName, QString *error,
                            const QByteArray &reply = {});
    // SIGTERM, then SIGKILL when it has not ended within StopTimeoutMs.
    void stop();
    // SIGKILL: gone without a word to its clients, as in a crash.
    void kill();
    // SIGSTOP / SIGCONT: the process and its connections stay, nothing is answered.
    bool pause();
    bool resume();
    bool isRunning() const { return m_process.state() == QProcess::Running; }
    qint64 pid() const { return m_process.processId(); }
    // Why it is not running: "<program> ended at start (exit code N)".
    QString endedText() const;
    // Waits up to ms, returning at once when the process ends: a short pause
    // between tries that also notices an early end.
    void pauseUnlessEnded(int ms) { m_process.waitForFinished(ms); }
    // The last bytes of the log, or of another file in the folder, for an error message.
    QString logTail(const QString &name = {}) const;

    // A port nobody listens on at this moment, on both loopback addresses when
    // bothFamilies is set. Another process may take it before the server binds it;
    // the fixture's start then notices and tries another.
    static quint16 FreePort(bool bothFamilies = false);
    // count different such ports, for a server that listens on several; empty when
    // there are not so many.
    static QList<quint16> FreePorts(int count, bool bothFamilies = false);
    // ::1 is configured and can be bound here.
    static bool HasIpv6Loopback();
    // A name of its own per instance, so a probe cannot mistake another server for it.
    static QByteArray UniqueName(const QByteArray &kind);
    static bool WriteFile(const QString &path, const QByteArray &bytes);
    // Sends an unregistered PING on a connected probe and returns the answer up
    // to its first line end; what came when no line end comes within a second.
    static QByteArray PingAnswer(QTcpSocket &probe);
    // The last bytes of a file, for an error message.
    static QString Tail(const QString &path, int bytes = 600);

private:
    QTemporaryDir m_dir; // before the process: its log lives here
    QProcess m_process;
    QString m_log;
};
