// SPDX-License-Identifier: GPL-3.0-or-later
#include "KillChildContent.h"
#include "StorageTestSupport.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTest>

#include <chrono>
#include <thread>

// A child process rewrites the storage files in a loop and is killed with
// SIGKILL at random moments. After every kill the command file holds one
// whole version, old or new, and the profile file holds every record that
// was not being written, byte for byte.
class TestKillMidWrite : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void commandRewrites();
    void profileCreateAndDelete();

private:
    std::unique_ptr<ScratchDir> m_dir;
};

namespace {

#ifdef Q_OS_WIN
// A process start costs about 0.1 s under Wine: a tenth of the kills.
constexpr int CommandKills = 100;
constexpr int ProfileKills = 50;
#else
constexpr int CommandKills = 1000;
constexpr int ProfileKills = 500;
#endif

struct ChildRun
{
    bool crashed = false;
    long lastBegun = -1; // the last operation announced, -1 for none
    long begun = 0;
};

// Runs the child until it has announced `announcements` operations, lets it go
// on for delayUs microseconds, and kills it.
ChildRun runAndKill(const QString &mode, int announcements, int delayUs)
{
    ChildRun run;
    QProcess child;
    child.setProgram(QStringLiteral(KILL_CHILD));
    child.setArguments({mode, QStringLiteral("100000000")});
    child.start();
    if (!child.waitForStarted(10000))
        return run;

    QByteArray out;
    QElapsedTimer waited;
    waited.start();
    while (out.count('b') < announcements && child.state() == QProcess::Running && waited.elapsed() < 10000) {
        child.waitForReadyRead(1000);
        out += child.readAllStandardOutput();
    }
    // The moment of the kill, chosen at random: no condition to wait for.
    std::this_thread::sleep_for(std::chrono::microseconds(delayUs));
    child.kill();
    child.waitForFinished(10000);
    out += child.readAllStandardOutput();

    run.crashed = child.exitStatus() == QProcess::CrashExit;
    for (const QByteArray &line : out.split('\n')) {
        if (line.startsWith("b ")) {
            run.lastBegun = line.mid(2).toLong();
            ++run.begun;
        }
    }
    return run;
}

// Runs the child to its end (count operations).
bool runToEnd(const QString &mode, int count)
{
    QProcess child;
    child.setProgram(QStringLiteral(KILL_CHILD));
    child.setArguments({mode, QString::number(count)});
    child.start();
    return child.waitForFinished(60000) && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
}

} // namespace

void TestKillMidWrite::init()
{
    m_dir = std::make_unique<ScratchDir>();
    QVERIFY(m_dir->isValid());
    QVERIFY(ScratchDir::makeProfileDir());
}

void TestKillMidWrite::cleanup()
{
    m_dir.reset();
}

void TestKillMidWrite::commandRewrites()
{
    const quint32 seed = QRandomGenerator::global()->generate();
    QRandomGenerator random(seed);
    const QString mao = ProfilePath(QStringLiteral("home.mao"));
    const QString tmp = ProfilePath(QStringLiteral("home.tmp"));
    QVERIFY(WriteBytes(mao, KillChild::commandContent(0)));

    long version = 0;
    int staleTemporaryFiles = 0;
    int killsAfterNewVersion = 0;
    for (int kill = 0; kill < CommandKills; ++kill) {
        const ChildRun run = runAndKill(QStringLiteral("commands"), 1 + random.bounded(4), random.bounded(3000));
        const QByteArray context = "kill " + QByteArray::number(kill) + " seed " + QByteArray::number(seed);
        QVERIFY2(run.crashed, context.constData());
        QVERIFY2(run.lastBegun > version, context.constData());

        // Old or new, whole.
        const QByteArray content = ReadBytes(mao);
        long found = -1;
        for (long v : {run.lastBegun - 1, run.lastBegun}) {
            if (content == KillChild::commandContent(int(v)))
                found = v;
        }
        QVERIFY2(found >= 0, context.constData());
        if (found == run.lastBegun)
            ++killsAfterNewVersion;
        version = found;
        if (QFileInfo::exists(tmp))
            ++staleTemporaryFiles;
    }

    // A last run to its end: the stale temporary file is overwritten and gone.
    QVERIFY(runToEnd(QStringLiteral("commands"), 3));
    QCOMPARE(ReadBytes(mao), KillChild::commandContent(int(version + 3)));
    QVERIFY(!QFileInfo::exists(tmp));
    qInfo("seed %u: %d kills, %ld rewrites completed, %d kills after the rename, %d kills left a temporary file",
          seed, CommandKills, version + 3, killsAfterNewVersion, staleTemporaryFiles);
    QVERIFY(version >= CommandKills);
}

void TestKillMidWrite::profileCreateAndDelete()
{
    const quint32 seed = QRandomGenerator::global()->generate();
    QRandomGenerator random(seed);
    const QString path = ProfilePath(QStringLiteral("profiles.dat"));

    const QByteArray base = Record("A", "a.example", 6667, "na", "#a") + Record("B", "b.example", 6668, "nb", "#b")
        + Record("C", "c.example", 6669, "nc", "#c") + Record("D", "d.example", 6670, "nd", "#d")
        + Record("E", "e.example", 6671, "ne", "#e");
    const QByteArray x = Record("X");
    const QByteArray y = Record("Y");
    // The file before each operation of the cycle, and after the last.
    const QByteArray states[] = {base, base + x, base + x + y, base + y, base};

    long operations = 0;
    int duplicates = 0;
    for (int kill = 0; kill < ProfileKills; ++kill) {
        QVERIFY(WriteBytes(path, base));
        const ChildRun run = runAndKill(QStringLiteral("profiles"), 1 + random.bounded(40), random.bounded(200));
        const QByteArray context = "kill " + QByteArray::number(kill) + " seed " + QByteArray::number(seed);
        QVERIFY2(run.crashed, context.constData());
        QVERIFY2(run.lastBegun >= 0, context.constData());
        operations += run.begun;

        const int step = int(run.lastBegun % KillChild::ProfileCycle);
        QByteArrayList allowed{states[step], states[step + 1]};
        if (step == 2)
            allowed.append(base + y + y); // Y written into X's place, not yet cut: twice, never lost
        const QByteArray content = ReadBytes(path);
        QVERIFY2(allowed.contains(content), context.constData());
        if (step == 2 && content == base + y + y)
            ++duplicates;
    }
    qInfo("seed %u: %d kills, %ld profile operations begun, %d kills between moving and cutting", seed, ProfileKills,
          operations, duplicates);
}

QTEST_GUILESS_MAIN(TestKillMidWrite)
#include "tst_killmidwrite.moc"
