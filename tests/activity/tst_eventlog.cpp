// SPDX-License-Identifier: GPL-3.0-or-later
#include "bot/EventLog.h"
#include "storage/ProfileFolder.h"
#include "tests/support/ScratchDir.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <memory>

// The profile's log file: one line per event with its time, turned over at
// 1 MiB into three older files and no more, and a failure told once.
class TestEventLog : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void lineOf_data();
    void lineOf();
    void appendsLines();
    void rotation();
    void failureToldOnce_data();
    void failureToldOnce();
    void offWritesNothing();

private:
    std::unique_ptr<ScratchDir> m_dir;
};

namespace {
SessionEvent Event(SessionEvent::Kind kind, const QString &text, qint64 msecs = 1'767'000'000'123)
{
    return SessionEvent{msecs, kind, text};
}

// The lines of a file, without their line ends.
QStringList Lines(const QString &path)
{
    const QByteArray bytes = ReadBytes(path);
    if (bytes.isNull())
        return {QStringLiteral("<no file>")};
    QStringList lines = QString::fromUtf8(bytes).split(u'\n');
    if (lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// The time as the log writes it, from the same clock rules.
QString Stamp(qint64 msecs)
{
    QDateTime local = QDateTime::fromMSecsSinceEpoch(msecs);
    return local.toOffsetFromUtc(local.offsetFromUtc()).toString(Qt::ISODateWithMs);
}
} // namespace

void TestEventLog::init()
{
    m_dir = std::make_unique<ScratchDir>(ScratchDir::WithProfileDir);
    QVERIFY(m_dir->isValid());
}

void TestEventLog::cleanup()
{
    m_dir.reset();
}

void TestEventLog::lineOf_data()
{
    QTest::addColumn<QString>("timeZone");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("line");
    QTest::newRow("UTC") << QStringLiteral("UTC") << int(SessionEvent::Kind::Joined) << QStringLiteral("Joined #c")
                         << QStringLiteral("2025-12-29T09:20:00.123Z info joined: Joined #c");
    QTest::newRow("east of UTC") << QStringLiteral("Asia/Kolkata") << int(SessionEvent::Kind::Kicked)
                                 << QStringLiteral("Kicked from #c by op: go")
                                 << QStringLiteral("2025-12-29T14:50:00.123+05:30 warning kicked: Kicked from #c by op: go");
    QTest::newRow("west of UTC") << QStringLiteral("America/New_York") << int(SessionEvent::Kind::EndedForGood)
                                 << QStringLiteral("Not reconnecting: banned")
                                 << QStringLiteral("2025-12-29T04:20:00.123-05:00 error ended: Not reconnecting: banned");
    // A caller that did not escape its text still cannot start a line.
    QTest::newRow("raw control characters") << QStringLiteral("UTC") << int(SessionEvent::Kind::Refused)
                                            << QStringLiteral("a\r\nb\x03" "4c\x7F")
                                            << QStringLiteral("2025-12-29T09:20:00.123Z error refused: a\\x0D\\x0Ab\\x034c\\x7F");
}

void TestEventLog::lineOf()
{
    QFETCH(QString, timeZone);
    QFETCH(int, kind);
    QFETCH(QString, text);
    QFETCH(QString, line);
    const QByteArray old = qgetenv("TZ");
    qputenv("TZ", timeZone.toLatin1());
    tzset();
    const QString made = EventLog::LineOf(Event(SessionEvent::Kind(kind), text));
    qputenv("TZ", old);
    tzset();
    QCOMPARE(made, line);
}

void TestEventLog::appendsLines()
{
    EventLog log;
    log.setProfile("home");
    log.write(Event(SessionEvent::Kind::Connecting, QStringLiteral("Connecting to irc.example port 6667"), 1000));
    log.write(Event(SessionEvent::Kind::Joined, QStringLiteral("Joined #c"), 2000));
    log.writeLine(3000, QStringLiteral("info"), QStringLiteral("Started"));
    QCOMPARE(EventLogFile("home"), ProfileDir() + QStringLiteral("home.log"));
    QCOMPARE(Lines(EventLogFile("home")), (QStringList{
        Stamp(1000) + QStringLiteral(" info connecting: Connecting to irc.example port 6667"),
        Stamp(2000) + QStringLiteral(" info joined: Joined #c"),
        Stamp(3000) + QStringLiteral(" info Started"),
    }));
}

// Past 1 MiB: .log becomes .log.1 and so on; the fourth older file is never made.
void TestEventLog::rotation()
{
    EventLog log;
    log.setProfile("home");
    const QString filler(200, u'x');
    const qint64 lineBytes = EventLog::LineOf(Event(SessionEvent::Kind::Joined, filler, 0)).toUtf8().size() + 1;
    const qint64 perFile = EventLog::RotateBytes / lineBytes;
    // Five files' worth, each line numbered by its time.
    const qint64 total = perFile * 5 + 7;
    for (qint64 i = 0; i < total; ++i)
        log.write(Event(SessionEvent::Kind::Joined, filler, i));

    QDir dir(ProfileDir());
    QCOMPARE(dir.entryList({QStringLiteral("home.log*")}, QDir::Files, QDir::Name),
             (QStringList{u"home.log"_qs, u"home.log.1"_qs, u"home.log.2"_qs, u"home.log.3"_qs}));
    for (int generation = 1; generation <= 3; ++generation) {
        const QFileInfo info(EventLogFile("home", generation));
        QCOMPARE(info.size(), perFile * lineBytes); // full files, never past 1 MiB
    }
    // The newest lines in .log, the ones before them in .log.1, and so on: nothing lost between them.
    const QStringList newest = Lines(EventLogFile("home"));
    QCOMPARE(newest.size(), 7);
    QCOMPARE(newest.last(), EventLog::LineOf(Event(SessionEvent::Kind::Joined, filler, total - 1)));
    QCOMPARE(Lines(EventLogFile("home", 1)).last(), EventLog::LineOf(Event(SessionEvent::Kind::Joined, filler, total - 8)));
    QCOMPARE(Lines(EventLogFile("home", 3)).first(),
             EventLog::LineOf(Event(SessionEvent::Kind::Joined, filler, total - 7 - 3 * perFile)));
}

void TestEventLog::failureToldOnce_data()
{
    QTest::addColumn<QString>("make");
    QTest::newRow("the log is a folder") << QStringLiteral("folder");
    QTest::newRow("the disk is full") << QStringLiteral("full");
    QTest::newRow("no PROFILES folder") << QStringLiteral("noFolder");
}

// However often it fails, the failure comes out once; the next profile may fail anew.
void TestEventLog::failureToldOnce()
{
    QFETCH(QString, make);
    if (make == u"folder")
        QVERIFY(QDir().mkpath(EventLogFile("home")));
    else if (make == u"full")
        QVERIFY(QFile::link(QStringLiteral("/dev/full"), EventLogFile("home")));
    else
        QVERIFY(QDir(ProfileDir()).removeRecursively());
    EventLog log;
    QSignalSpy failed(&log, &EventLog::failed);
    log.setProfile("home");
    for (int i = 0; i < 20; ++i)
        log.write(Event(SessionEvent::Kind::Answered, QStringLiteral("Answered !rules"), i));
    QCOMPARE(failed.count(), 1);
    const QString message = failed.first().first().toString();
    QVERIFY2(message.startsWith(QStringLiteral("Cannot write the log file ") + EventLogFile("home") + u':'),
             qPrintable(message));
    log.setProfile("other");
    log.write(Event(SessionEvent::Kind::Answered, QStringLiteral("Answered !rules"), 30));
    QCOMPARE(failed.count(), make == u"noFolder" ? 2 : 1); // other.log is fine where PROFILES is
}

void TestEventLog::offWritesNothing()
{
    EventLog log;
    log.setProfile("home");
    log.setEnabled(false);
    log.write(Event(SessionEvent::Kind::Joined, QStringLiteral("Joined #c")));
    QVERIFY(!QFile::exists(EventLogFile("home")));
    log.setEnabled(true);
    log.setProfile({});
    log.write(Event(SessionEvent::Kind::Joined, QStringLiteral("Joined #c")));
    QCOMPARE(QDir(ProfileDir()).entryList(QDir::Files), QStringList());
}

QTEST_GUILESS_MAIN(TestEventLog)
#include "tst_eventlog.moc"
