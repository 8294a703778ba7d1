// SPDX-License-Identifier: GPL-3.0-or-later
#include "bot/EventLog.h"
#include "storage/ProfileFile.h"
#include "storage/ProfileFolder.h"
#include "tests/support/ScratchDir.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <memory>

#include <sys/stat.h>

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
    void readableByTheUserAlone_data();
    void readableByTheUserAlone();
    void oneOpenAndOneWriteALine();
    void followsAMovedOrDeletedFile_data();
    void followsAMovedOrDeletedFile();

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
    // One open for the first file and one for each turn, one write a line.
    QCOMPARE(log.calls().opens, 1 + 5);
    QCOMPARE(log.calls().writes, total);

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

void TestEventLog::readableByTheUserAlone_data()
{
    QTest::addColumn<QString>("make");
    QTest::addColumn<QString>("file");
    // PROFILES made by the program itself, from nothing.
    QTest::newRow("PROFILES") << QStringLiteral("profiles") << QStringLiteral("PROFILES");
    QTest::newRow("a new log") << QStringLiteral("new") << QStringLiteral("PROFILES/home.log");
    QTest::newRow("the log after a rotation") << QStringLiteral("rotated") << QStringLiteral("PROFILES/home.log");
    QTest::newRow("a log an older version left readable by all")
        << QStringLiteral("older") << QStringLiteral("PROFILES/home.log");
}

// The log holds other people's nick!user@host: neither it nor its folder is
// anyone else's to read, whatever the umask.
void TestEventLog::readableByTheUserAlone()
{
    QFETCH(QString, make);
    QFETCH(QString, file);
    const mode_t oldMask = ::umask(022);
    if (make == u"profiles") {
        QVERIFY(QDir(ProfileDir()).removeRecursively());
        TProfile profile;
        ProfileStore(profile).LoadProfileList();
    } else {
        EventLog log;
        log.setProfile("home");
        if (make == u"older") {
            QVERIFY(WriteBytes(EventLogFile("home"), "2027-01-01T00:00:00.000Z info joined: Joined #c\n"));
            QVERIFY(QFile::setPermissions(EventLogFile("home"), QFile::ReadOwner | QFile::WriteOwner
                                                                     | QFile::ReadGroup | QFile::ReadOther));
        }
        if (make == u"rotated") {
            QVERIFY(WriteBytes(EventLogFile("home"), QByteArray(EventLog::RotateBytes - 10, 'x') + '\n'));
            log.write(Event(SessionEvent::Kind::Joined, QStringLiteral("Joined #c")));
            QVERIFY(QFile::exists(EventLogFile("home", 1)));
        }
        log.write(Event(SessionEvent::Kind::Answered, QStringLiteral("Answered !rules for ann!~ann@192.0.2.7 in #c")));
    }
    ::umask(oldMask);
    struct stat made {};
    QCOMPARE(::stat(QFile::encodeName(file).constData(), &made), 0);
    QCOMPARE(QString::number(made.st_mode & 0777, 8), make == u"profiles" ? u"700"_qs : u"600"_qs);
}

// Each line is one write() on a file opened once, however many lines come;
// the line is in the file when write() returns.
void TestEventLog::oneOpenAndOneWriteALine()
{
    EventLog log;
    log.setProfile("home");
    constexpr int Lines = 1000;
    for (int i = 0; i < Lines; ++i) {
        log.write(Event(SessionEvent::Kind::Answered, QStringLiteral("Answered !rules %1").arg(i), i));
        if (i == 0 || i == Lines - 1)
            QCOMPARE(::Lines(EventLogFile("home")).last(),
                     EventLog::LineOf(Event(SessionEvent::Kind::Answered, QStringLiteral("Answered !rules %1").arg(i), i)));
    }
    QCOMPARE(log.calls().opens, 1);
    QCOMPARE(log.calls().writes, Lines);
    QCOMPARE(log.calls().checks, Lines - 1);
    QCOMPARE(::Lines(EventLogFile("home")).size(), Lines);
    // The end of the connection lets go of the file; the next line opens it again.
    log.write(Event(SessionEvent::Kind::Closed, QStringLiteral("Connection closed: the bot quit")));
    log.write(Event(SessionEvent::Kind::Connecting, QStringLiteral("Connecting")));
    QCOMPARE(log.calls().opens, 2);
}

void TestEventLog::followsAMovedOrDeletedFile_data()
{
    QTest::addColumn<QString>("what");
    QTest::newRow("moved") << QStringLiteral("moved");
    QTest::newRow("deleted") << QStringLiteral("deleted");
    QTest::newRow("replaced") << QStringLiteral("replaced");
}

// Someone moved, deleted or replaced the open file: the next line starts
// the file at its path again, and the lines before stay where they went.
void TestEventLog::followsAMovedOrDeletedFile()
{
    QFETCH(QString, what);
    EventLog log;
    QSignalSpy failed(&log, &EventLog::failed);
    log.setProfile("home");
    const SessionEvent before = Event(SessionEvent::Kind::Joined, QStringLiteral("Joined #c"), 1000);
    const SessionEvent after = Event(SessionEvent::Kind::Answered, QStringLiteral("Answered !rules"), 2000);
    log.write(before);
    const QString moved = ProfileDir() + QStringLiteral("moved.log");
    if (what == u"moved")
        QVERIFY(QFile::rename(EventLogFile("home"), moved));
    else if (what == u"deleted")
        QVERIFY(QFile::remove(EventLogFile("home")));
    else {
        QVERIFY(QFile::rename(EventLogFile("home"), moved));
        QVERIFY(WriteBytes(EventLogFile("home"), "older\n"));
    }
    log.write(after);
    QCOMPARE(Lines(EventLogFile("home")),
             what == u"replaced" ? (QStringList{u"older"_qs, EventLog::LineOf(after)}) : QStringList{EventLog::LineOf(after)});
    if (what != u"deleted")
        QCOMPARE(Lines(moved), QStringList{EventLog::LineOf(before)});
    QCOMPARE(failed.count(), 0);
    QCOMPARE(log.calls().opens, 2);
}

QTEST_GUILESS_MAIN(TestEventLog)
#include "tst_eventlog.moc"
