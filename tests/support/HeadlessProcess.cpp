// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/HeadlessProcess.h"

#include "tests/support/ScratchDir.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include <csignal>

// Runs the program as a child process and turns its standard error into a list of lines that tests
// can wait for. Output goes from the ready signal, or from a call to lines(), through read() into
// m_buffer and, once a line is complete, into m_lines. Stamps are handled at that moment, so
// expectStamps() must come before the output does. Profiles are written into the temporary folder
// before the start, and the waits run the event loop so that output and exit are noticed.
HeadlessProcess::HeadlessProcess(const QString &dataFolder)
    : m_dataDir(dataFolder.isEmpty() ? m_data.path() : m_data.filePath(dataFolder)),
      m_process(std::make_unique<QProcess>())
{
    // Creates the data folder as well when it is a named subfolder; addProfile() relies on this,
    // as opening a file creates no folders.
    QDir().mkpath(m_dataDir + QStringLiteral("/PROFILES"));
    QObject::connect(m_process.get(), &QProcess::readyReadStandardError, m_process.get(), [this] { read(); });
}

HeadlessProcess::~HeadlessProcess()
{
    // The child is ended here, before the members go: m_process is destroyed first and m_data,
    // which removes the folder, last.
    if (m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        m_process->waitForFinished(5'000);
    }
}

QString HeadlessProcess::program()
{
    return qEnvironmentVariable("TERVALON_PROGRAM");
}

QProcessEnvironment HeadlessProcess::cleanEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A desktop or service that runs the tests would pass these on, and results would depend on
    // where they run. A test that wants one adds it to the returned copy.
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "JOURNAL_STREAM", "NOTIFY_SOCKET",
                             "WATCHDOG_USEC", "WATCHDOG_PID", "CREDENTIALS_DIRECTORY"})
        env.remove(QLatin1String(name));
    return env;
}

bool HeadlessProcess::addProfile(const QByteArray &record, const QByteArray &name, const QByteArray &ini,
                                 const QByteArray &commands)
{
    const QDir profiles(m_dataDir + QStringLiteral("/PROFILES"));
    QFile file(profiles.filePath(QStringLiteral("profiles.dat")));
    // Appending keeps the records in the order of the calls. A short write counts as a failure.
    if (!file.open(QIODevice::Append) || file.write(record) != record.size())
        return false;
    file.close();
    const QString base = profiles.filePath(QString::fromLatin1(name));
    // Empty contents mean that no file is written, and that still counts as success.
    return (ini.isEmpty() || WriteBytes(base + QStringLiteral(".ini"), ini))
        && (commands.isEmpty() || WriteBytes(base + QStringLiteral(".mao"), commands));
}

bool HeadlessProcess::start(const QByteArray &profile, const QStringList &extra, const QProcessEnvironment &env)
{
    return startWith(program(),
                     QStringList{QStringLiteral("--headless"), QStringLiteral("--data"), m_dataDir,
                                 QStringLiteral("--profile"), QString::fromLatin1(profile)}
                         + extra,
                     env);
}

bool HeadlessProcess::startWith(const QString &program, const QStringList &arguments, const QProcessEnvironment &env)
{
    // Catches a run without TERVALON_PROGRAM, for which program() returns an empty string.
    if (program.isEmpty())
        return false;
    m_process->setProcessEnvironment(env);
    // Keeps standard output from being mixed into the lines read from standard error.
    m_process->setProcessChannelMode(QProcess::SeparateChannels);
    m_process->start(program, arguments);
    return m_process->waitForStarted(5'000);
}

void HeadlessProcess::read()
{
    static const QRegularExpression Stamp(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z "));
    m_buffer += m_process->readAllStandardError();
    qsizetype end;
    // An unfinished line waits in the buffer: "ab\ncd" yields "ab", and a later "ef\n" completes
    // "cdef". Decoding whole lines also keeps a UTF-8 character from being cut between two reads.
    while ((end = m_buffer.indexOf('\n')) >= 0) {
        QString line = QString::fromUtf8(m_buffer.left(end));
        m_buffer.remove(0, end + 1);
        // The match includes the blank after the Z. A line without a stamp gets a marker in front,
        // so a test that expects the plain line fails visibly.
        if (m_stamps == Stamps::Time) {
            const QRegularExpressionMatch match = Stamp.match(line);
            if (match.hasMatch())
                line.remove(0, match.capturedLength());
            else
                line.prepend(QStringLiteral("[no time stamp] "));
        }
        m_lines += line;
    }
}

QStringList HeadlessProcess::lines()
{
    read();
    return m_lines;
}

bool HeadlessProcess::waitForLine(const QString &line, int timeoutMs)
{
    // Looks at all lines so far, so one that came before this call counts too.
    return QTest::qWaitFor([&] { return lines().contains(line); }, timeoutMs);
}

QString HeadlessProcess::waitForLineStarting(const QString &prefix, int timeoutMs)
{
    QString found;
    (void)QTest::qWaitFor([&] {
        // The earliest match is returned; when none comes, found stays empty, which is why the
        // wait's own result is ignored.
        for (const QString &line : lines())
            if (line.startsWith(prefix)) {
                found = line;
                return true;
            }
        return false;
    }, timeoutMs);
    return found;
}

void HeadlessProcess::terminate()
{
    // The id is 0 when nothing runs, and kill() with 0 would signal the test's own process group.
    if (m_process->processId() > 0)
        ::kill(pid_t(m_process->processId()), SIGTERM);
}

bool HeadlessProcess::waitForExit(int timeoutMs)
{
    const bool ended = QTest::qWaitFor([&] { return m_process->state() == QProcess::NotRunning; }, timeoutMs);
    // Collects what was written just before the end, so lines() is complete up to the last line
    // end.
    read();
    // An end by an unhandled signal is a CrashExit and gives false, as does running out of time.
    return ended && m_process->exitStatus() == QProcess::NormalExit;
}
