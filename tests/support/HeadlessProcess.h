// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The real program, run headless as a service manager would run it: a
// QProcess of the built tervalon (its path in TERVALON_PROGRAM, set by CMake)
// with the display variables unset, a temporary --data folder of its own
// holding the profiles the test writes byte by byte, and its standard error
// read line by line. Lines are handed back without their time stamp (which
// must be there, in ISO 8601 UTC, unless the journal's priorities were asked
// for) and without the line end, so tests compare whole lines.

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

class HeadlessProcess
{
public:
    // How long the program takes at most to end after SIGTERM: the 5 s it
    // gives an open connection to close, and room for a loaded machine.
    static constexpr int StopWaitMs = 8'000;

    // dataFolder: the --data folder's name inside the temporary folder; empty:
    // the temporary folder itself.
    explicit HeadlessProcess(const QString &dataFolder = {});
    ~HeadlessProcess();
    HeadlessProcess(const HeadlessProcess &) = delete;
    HeadlessProcess &operator=(const HeadlessProcess &) = delete;

    // The built program (TERVALON_PROGRAM); empty when the test runs without it.
    static QString program();
    // The environment the program starts in: the test's own without DISPLAY,
    // WAYLAND_DISPLAY, QT_QPA_PLATFORM, JOURNAL_STREAM, NOTIFY_SOCKET,
    // WATCHDOG_USEC and CREDENTIALS_DIRECTORY.
    static QProcessEnvironment cleanEnvironment();

    // The temporary folder given as --data.
    QString dataDir() const { return m_dataDir; }
    // The temporary folder that holds it.
    QString tempDir() const { return m_data.path(); }
    // Appends a 152-byte record to PROFILES/profiles.dat and writes the
    // profile's .ini and .mao files when given.
    bool addProfile(const QByteArray &record, const QByteArray &name, const QByteArray &ini = {},
                    const QByteArray &commands = {});

    // Starts `program --headless --data dataDir() --profile name` and the
    // extra arguments, in env (cleanEnvironment() plus what the test adds).
    bool start(const QByteArray &profile, const QStringList &extra = {},
               const QProcessEnvironment &env = cleanEnvironment());
    // Starts program with exactly these arguments.
    bool startWith(const QString &program, const QStringList &arguments,
                   const QProcessEnvironment &env = cleanEnvironment());
    // Without the time stamps (Time) or as written (Priority).
    enum class Stamps { Time, Priority };
    void expectStamps(Stamps stamps) { m_stamps = stamps; }

    // Every line of standard error so far.
    QStringList lines();
    // Waits (bounded) until a line equal to line has come; true when it has.
    bool waitForLine(const QString &line, int timeoutMs = 10'000);
    // Waits until a line starting with prefix has come; that line, or empty.
    QString waitForLineStarting(const QString &prefix, int timeoutMs = 10'000);
    // SIGTERM, as systemctl stop sends it.
    void terminate();
    // Waits (bounded) for the end; true when it ended by itself with an exit status.
    bool waitForExit(int timeoutMs);
    int exitCode() const { return m_process->exitCode(); }
    qint64 pid() const { return m_process->processId(); }
    QProcess &process() { return *m_process; }

private:
    void read();

    QTemporaryDir m_data;
    QString m_dataDir;
    std::unique_ptr<QProcess> m_process;
    QByteArray m_buffer;
    QStringList m_lines;
    Stamps m_stamps = Stamps::Time;
};
