// SPDX-License-Identifier: GPL-3.0-or-later
#include "bot/StsPolicy.h"
#include "storage/ProfileFolder.h"
#include "tests/support/ScratchDir.h"
#include "tests/storage/StorageTestSupport.h"

#include <QDir>
#include <QTest>

// Columns made with addColumn() and read with QFETCH keep their values through Qt's metatype
// system, so both types are declared to it.
Q_DECLARE_METATYPE(Sts::Decision)
Q_DECLARE_METATYPE(std::optional<Sts::Value>)

namespace QTest {
// QCOMPARE uses this to print both decisions when they differ. The caller frees the returned
// string with delete[], so it must come from QTest::toString(), which allocates it that way, and
// never point into a temporary.
template <>
inline char *toString(const Sts::Decision &d)
{
    return QTest::toString(QByteArray("{step " + QByteArray::number(int(d.step)) + ", port " + QByteArray::number(d.port)
                                      + ", expires " + QByteArray::number(d.expiresAt) + "}"));
}
} // namespace QTest

// The STS policy: the capability's value read and decided on, case by case,
// and the keeper over a real policy file in a temporary PROFILES folder.
class TestStsPolicy : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs init() and cleanup() around each test function and around each data row, so no
    // policy file, event or clock value carries over from one row to the next.
    void init();
    void cleanup();

    void parse_data();
    void parse();
    void decide_data();
    void decide();
    void keptUsedAndExpired();
    void durationZeroOverTlsRemoves();
    void ignoredOverPlainWithoutPort();
    void closedCountsFromTheEnd_data();
    void closedCountsFromTheEnd();
    void damagedFile_data();
    void damagedFile();
    void unwritableFileWarns();

private:
    QStringList eventTexts() const;

    // The folder is declared before the keeper, so that even without cleanup() the keeper is
    // destroyed first.
    std::unique_ptr<ScratchDir> m_dir;
    std::unique_ptr<StsKeeper> m_keeper;
    QList<SessionEvent> m_events;
    // The keeper's clock, in seconds since 1970. The lambda set in init() reads this field at each
    // call, so a test moves time by assigning to it.
    qint64 m_now = 1'798'000'000;
};

namespace {
using Sts::Step;
// This is 2026-12-23T04:26:40Z. With a duration of 300 a policy ends at 1798000300, which is the
// 04:31:40Z in the expected event texts.
constexpr qint64 Now = 1'798'000'000;

// The result always holds a value, even when both of its fields are empty. That is how a
// well-formed capability that says nothing useful differs from a broken one, for which the
// optional itself is empty.
std::optional<Sts::Value> ValueOf(std::optional<quint16> port, std::optional<qint64> duration)
{
    return Sts::Value{port, duration};
}
} // namespace

// The scratch folder has to exist before a keeper that works on files in it. The events are
// cleared before the new keeper is connected, so a test sees what its own keeper reported and
// nothing else.
void TestStsPolicy::init()
{
    m_dir = std::make_unique<ScratchDir>(ScratchDir::WithProfileDir);
    QVERIFY(m_dir->isValid());
    m_now = Now;
    m_events.clear();
    m_keeper = std::make_unique<StsKeeper>();
    m_keeper->setProfile("home");
    m_keeper->setClock([this] { return m_now; });
    connect(m_keeper.get(), &StsKeeper::happened, this, [this](const SessionEvent &event) { m_events += event; });
}

// The keeper goes before the folder that holds its file. Qt Test calls this after a failed check
// as well, so the folder does not stay behind.
void TestStsPolicy::cleanup()
{
    m_keeper.reset();
    m_dir.reset();
}

// Joins kind and text into one string per event, such as "sts: Kept ...". One comparison of the
// list then checks kind, wording, number and order of the events together.
QStringList TestStsPolicy::eventTexts() const
{
    QStringList texts;
    for (const SessionEvent &event : m_events)
        texts += SessionEvent::KindName(event.kind) + QStringLiteral(": ") + event.text;
    return texts;
}

// One malformed port or duration spoils the whole value, while unknown keys are passed over. The
// expected column tells three results apart: a value with fields, a value with none, and no value
// at all.
void TestStsPolicy::parse_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<std::optional<Sts::Value>>("expected");
    const std::optional<Sts::Value> broken;
    QTest::newRow("port and duration") << QByteArray("port=6697,duration=300") << ValueOf(6697, 300);
    QTest::newRow("any order, preload") << QByteArray("duration=86400,preload,port=7000") << ValueOf(7000, 86400);
    QTest::newRow("port alone") << QByteArray("port=6697") << ValueOf(6697, std::nullopt);
    QTest::newRow("duration zero") << QByteArray("duration=0") << ValueOf(std::nullopt, 0);
    // Parsing succeeds although no known key is there, so the outcome is a value with two empty
    // fields, not the broken one.
    QTest::newRow("unknown keys only") << QByteArray("preload,future=1") << ValueOf(std::nullopt, std::nullopt);
    // The duration is capped at 10 * 366 days, which is 316224000 seconds. The given number does
    // not fit into 32 bits, so it also shows that it is read as a 64-bit value.
    QTest::newRow("a century, taken as ten years")
        << QByteArray("duration=3153600000") << ValueOf(std::nullopt, 10ll * 366 * 24 * 3600);
    QTest::newRow("empty") << QByteArray("") << broken;
    QTest::newRow("port zero") << QByteArray("port=0") << broken;
    // 65536 is one more than a quint16 holds. The valid duration beside it is not used on its own.
    QTest::newRow("port too big") << QByteArray("port=65536,duration=5") << broken;
    QTest::newRow("port not a number") << QByteArray("port=tls") << broken;
    QTest::newRow("port with a sign") << QByteArray("port=+6697") << broken;
    QTest::newRow("negative duration") << QByteArray("duration=-1") << broken;
    QTest::newRow("duration without a number") << QByteArray("duration=") << broken;
    // "preload" may stand without a "=", but a key that is known and needs a number may not.
    QTest::newRow("duration without =") << QByteArray("duration,port=6697") << broken;
    // A repeated key is refused outright; neither the first nor the last port wins.
    QTest::newRow("port twice") << QByteArray("port=6697,port=6698") << broken;
    QTest::newRow("space in the number") << QByteArray("port=66 97") << broken;
}

void TestStsPolicy::parse()
{
    QFETCH(QByteArray, value);
    QFETCH(std::optional<Sts::Value>, expected);
    const std::optional<Sts::Value> parsed = Sts::Parse(value);
    // This must come first: QCOMPARE leaves the function on a mismatch, so below it expected is
    // known to hold a value whenever parsed does and may be dereferenced.
    QCOMPARE(parsed.has_value(), expected.has_value());
    if (parsed) {
        QCOMPARE(parsed->port, expected->port);
        QCOMPARE(parsed->duration, expected->duration);
    }
}

// The same value means different things on the two kinds of connection. Over plain text a port
// leads to an upgrade and a duration is passed over; over TLS the duration counts and the port is
// passed over. A default Decision stands for doing nothing.
void TestStsPolicy::decide_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("tls");
    QTest::addColumn<Sts::Decision>("expected");
    // The port to go to is the one offered. The expiry stays 0, since nothing is kept until the
    // duration has been seen over TLS.
    QTest::newRow("plain, port: upgrade") << QByteArray("port=6697,duration=300") << false
                                          << Sts::Decision{Step::Upgrade, 6697, 0};
    QTest::newRow("plain, duration alone: nothing") << QByteArray("duration=300") << false << Sts::Decision{};
    QTest::newRow("plain, duration zero: nothing") << QByteArray("duration=0") << false << Sts::Decision{};
    // The value offers 7000, but the policy is kept with 6697, the port on which this TLS
    // connection stands, and with Now + 300 as its end.
    QTest::newRow("TLS, duration: kept for this port") << QByteArray("port=7000,duration=300") << true
                                                       << Sts::Decision{Step::Keep, 6697, Now + 300};
    QTest::newRow("TLS, duration zero: removed") << QByteArray("duration=0") << true << Sts::Decision{Step::Remove, 0, 0};
    QTest::newRow("TLS, port alone: nothing") << QByteArray("port=6697") << true << Sts::Decision{};
    QTest::newRow("plain, broken: nothing") << QByteArray("port=x,duration=300") << false << Sts::Decision{};
    QTest::newRow("TLS, broken: nothing") << QByteArray("duration=soon") << true << Sts::Decision{};
}

void TestStsPolicy::decide()
{
    QFETCH(QByteArray, value);
    QFETCH(bool, tls);
    QFETCH(Sts::Decision, expected);
    // Each row is decided as for a connection on port 6697 at the moment Now.
    QCOMPARE(Sts::Decide(value, tls, 6697, Now), expected);
}

// Kept over TLS: the file holds it, the next plain attempt goes over TLS to
// its port, until it expires.
void TestStsPolicy::keptUsedAndExpired()
{
    // The host is given in mixed case but stored in lower case, so later lookups find it however
    // it is written. The events keep the spelling of the caller. A line in the file holds host,
    // port and the second of expiry, separated by spaces.
    QCOMPARE(m_keeper->offered("IRC.Example.net", "duration=300", true, 6697), (Sts::Decision{Step::Keep, 6697, Now + 300}));
    QCOMPARE(ReadBytes(ProfilePath(QStringLiteral("home.sts"))), QByteArray("irc.example.net 6697 1798000300\n"));
    const StsKeeper::Target secured = m_keeper->target("irc.example.net", false, 6667);
    QCOMPARE(secured.tls, true);
    QCOMPARE(secured.port, quint16(6697));
    // Another host, or a connection already over TLS, goes as given.
    QCOMPARE(m_keeper->target("other.example.net", false, 6667).tls, false);
    // A policy turns plain attempts into TLS ones; it does not move an attempt that already uses
    // TLS, so 7000 stands although the policy names 6697.
    QCOMPARE(m_keeper->target("irc.example.net", true, 7000).port, quint16(7000));
    // Two events for four calls: the lookups that changed nothing reported nothing.
    QCOMPARE(eventTexts(), (QStringList{
        QStringLiteral("sts: Kept the server's STS policy: IRC.Example.net only over TLS, on port 6697, until "
                       "2026-12-23T04:31:40Z"),
        QStringLiteral("sts: Connecting over TLS on port 6697: irc.example.net asked for TLS only until "
                       "2026-12-23T04:31:40Z (STS)")}));
    // The policy ends at its expiry second, not after it. At exactly Now + 300 the attempt is
    // plain again and goes to the port that was asked for.
    m_now = Now + 300;
    QCOMPARE(m_keeper->target("irc.example.net", false, 6667).tls, false);
    QCOMPARE(m_keeper->target("irc.example.net", false, 6667).port, quint16(6667));
}

void TestStsPolicy::durationZeroOverTlsRemoves()
{
    // The file is written after init() has set the profile, and its lines must still be found. The
    // keeper thus has to read the file when it is first needed, not already in setProfile().
    QVERIFY(WriteBytes(ProfilePath(QStringLiteral("home.sts")),
                       "irc.example.net 6697 1798000300\nother.example.net 7000 1798000300\n"));
    // Removing one host rewrites the file with the other lines as they were.
    QCOMPARE(m_keeper->offered("irc.example.net", "duration=0", true, 6697).step, Step::Remove);
    QCOMPARE(ReadBytes(ProfilePath(QStringLiteral("home.sts"))), QByteArray("other.example.net 7000 1798000300\n"));
    QCOMPARE(m_keeper->offered("other.example.net", "duration=0", true, 7000).step, Step::Remove);
    QVERIFY(!QFile::exists(ProfilePath(QStringLiteral("home.sts")))); // the last one goes with the file
    QCOMPARE(eventTexts(), (QStringList{QStringLiteral("sts: The server withdrew its STS policy for irc.example.net"),
                                        QStringLiteral("sts: The server withdrew its STS policy for other.example.net")}));
}

// On a plain connection only a port counts: a duration there (even 0) is no
// policy and removes none.
void TestStsPolicy::ignoredOverPlainWithoutPort()
{
    const QByteArray kept = "irc.example.net 6697 1798000300\n";
    QVERIFY(WriteBytes(ProfilePath(QStringLiteral("home.sts")), kept));
    // Each value comes over a plain connection and names no port. The decision must be the empty
    // one, and the file must afterwards be the same to the byte.
    for (const QByteArray value : {QByteArray("duration=0"), QByteArray("duration=900"), QByteArray("preload")})
        QCOMPARE(m_keeper->offered("irc.example.net", value, false, 6667), Sts::Decision{});
    QCOMPARE(ReadBytes(ProfilePath(QStringLiteral("home.sts"))), kept);
    QCOMPARE(eventTexts(), QStringList());
}

// A TLS connection's end counts the policy its server gave on this run
// from then, for the duration it gave, even when it ran out meanwhile; a
// policy known from the file alone, one withdrawn, another host's or
// another profile's stays as it was.
void TestStsPolicy::closedCountsFromTheEnd_data()
{
    // The new expiry is the moment of closing plus the duration given, not the old expiry plus
    // something. Where nothing may change, the expected content is the line that the test wrote
    // beforehand.
    QTest::addColumn<QByteArray>("given"); // offered over TLS at Now; empty: nothing on this run
    QTest::addColumn<qint64>("closedAfter"); // seconds after Now
    QTest::addColumn<QByteArray>("closedHost");
    QTest::addColumn<QByteArray>("profileAtClose");
    QTest::addColumn<QByteArray>("expected"); // home.sts afterwards
    const QByteArray asGiven = "irc.example.net 6697 1798000300\n";
    // Closed 250 s after Now with a duration of 300 s: 1798000000 + 250 + 300 = 1798000550. The
    // host is matched without regard to letter case.
    QTest::newRow("given, closed later") << QByteArray("duration=300") << qint64(250) << QByteArray("IRC.example.net")
                                         << QByteArray("home") << QByteArray("irc.example.net 6697 1798000550\n");
    // The policy ended at Now + 10 and the connection at Now + 12. Closing still renews it, to Now
    // + 12 + 10, so the keeper must remember the duration beyond the expiry.
    QTest::newRow("given, ran out, closed") << QByteArray("duration=10") << qint64(12) << QByteArray("irc.example.net")
                                            << QByteArray("home") << QByteArray("irc.example.net 6697 1798000022\n");
    // No offer was made on this run, so no duration is known from which to count again, and the
    // expiry in the file stands.
    QTest::newRow("from the file only") << QByteArray() << qint64(250) << QByteArray("irc.example.net")
                                        << QByteArray("home") << asGiven;
    // The withdrawal removed the last policy and the file with it, and closing must not bring
    // either back.
    QTest::newRow("withdrawn") << QByteArray("duration=0") << qint64(250) << QByteArray("irc.example.net")
                               << QByteArray("home") << QByteArray();
    QTest::newRow("another host closed") << QByteArray("duration=300") << qint64(250) << QByteArray("other.example.net")
                                         << QByteArray("home") << asGiven;
    QTest::newRow("another profile since") << QByteArray("duration=300") << qint64(250) << QByteArray("irc.example.net")
                                           << QByteArray("work") << asGiven;
}

void TestStsPolicy::closedCountsFromTheEnd()
{
    QFETCH(QByteArray, given);
    QFETCH(qint64, closedAfter);
    QFETCH(QByteArray, closedHost);
    QFETCH(QByteArray, profileAtClose);
    QFETCH(QByteArray, expected);
    // This line is also what an offer of 300 s at Now would write, so one expected content serves
    // the rows with and without such an offer.
    QVERIFY(WriteBytes(ProfilePath(QStringLiteral("home.sts")), "irc.example.net 6697 1798000300\n"));
    if (!given.isEmpty())
        m_keeper->offered("irc.example.net", given, true, 6697);
    m_now = Now + closedAfter;
    // Most rows set "home" a second time here. Setting the same profile again must not forget the
    // durations given on this run, or the first row would not get its new expiry.
    m_keeper->setProfile(profileAtClose);
    m_keeper->closed(closedHost);
    QCOMPARE(ReadBytes(ProfilePath(QStringLiteral("home.sts"))), expected);
    // Closing after a change of profile must not carry the policy over into the file of the new
    // one.
    QVERIFY(!QFile::exists(ProfilePath(QStringLiteral("work.sts"))));
}

// A line that cannot be read is left out and reported by its number, counted from 1, while the
// good lines keep working. All bad lines share one warning.
void TestStsPolicy::damagedFile_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("secured"); // the good line still holds
    QTest::addColumn<QString>("warning");
    // Filling "%1" with "%1" leaves the placeholder in the text. Qt Test builds the rows before
    // init() makes the row's folder, so the real path has to wait for the test body.
    const QString path = QStringLiteral("%1"); // the file's path, known in the test
    const QByteArray good = "irc.example.net 6697 1798000300\n";
    QTest::newRow("a line of two fields") << good + "other.example.net 6697\n" << true
                                          << QStringLiteral("The STS policy file %1 is damaged: line 2 left out").arg(path);
    QTest::newRow("port and expiry not numbers")
        << "a.example 66x97 1798000300\n" + good + "b.example 6697 soon\nc.example 0 5\n" << true
        << QStringLiteral("The STS policy file %1 is damaged: line 1, 3, 4 left out").arg(path);
    // The length is given because the text starts with a zero byte, at which a plain C string
    // would end. The 8 bytes even split into three fields at the spaces, but the port among them
    // is no number.
    QTest::newRow("binary garbage") << QByteArray("\x00\xFF\x01 \x02 \x03\n", 8) + good << true
                                    << QStringLiteral("The STS policy file %1 is damaged: line 1 left out").arg(path);
    QTest::newRow("CR LF lines are read") << QByteArray("irc.example.net 6697 1798000300\r\n") << true << QString();
    // An empty file is not a damaged one: no policy is known and nothing is reported.
    QTest::newRow("empty") << QByteArray("") << false << QString();
}

void TestStsPolicy::damagedFile()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, secured);
    QFETCH(QString, warning);
    QVERIFY(WriteBytes(ProfilePath(QStringLiteral("home.sts")), content));
    // This lookup makes the keeper read the file, so the warning about damage comes before the
    // event for the TLS connection, in the order expected below.
    QCOMPARE(m_keeper->target("irc.example.net", false, 6667).tls, secured);
    QStringList expected;
    if (!warning.isEmpty())
        expected += QStringLiteral("sts-warning: ") + warning.arg(StsPolicyFile("home"));
    if (secured)
        expected += QStringLiteral("sts: Connecting over TLS on port 6697: irc.example.net asked for TLS only until "
                                   "2026-12-23T04:31:40Z (STS)");
    QCOMPARE(eventTexts(), expected);
    // The severity is read from the event itself, as the joined texts show just its kind.
    if (!warning.isEmpty())
        QCOMPARE(m_events.first().severity(), SessionEvent::Severity::Warning);
}

// The file is a folder: it can be neither read nor replaced. Each is said,
// and the connection goes on as the server asked.
void TestStsPolicy::unwritableFileWarns()
{
    // A folder under the file's name makes reading and replacing fail on each platform without a
    // change of permissions.
    QVERIFY(QDir().mkpath(ProfilePath(QStringLiteral("home.sts"))));
    QCOMPARE(m_keeper->offered("irc.example.net", "duration=300", true, 6697).step, Step::Keep);
    // What could not be written is not held in memory either: the next plain attempt stays plain.
    QCOMPARE(m_keeper->target("irc.example.net", false, 6667).tls, false);
    const QStringList texts = eventTexts();
    // The offer reports the failed read first and the failed write third, and the lookup tries the
    // file again and repeats the first warning. The second text is not compared.
    QCOMPARE(texts.size(), 4);
    QVERIFY2(texts[0].startsWith(QStringLiteral("sts-warning: The STS policy file ")), qPrintable(texts[0]));
    QVERIFY2(texts[0].endsWith(QStringLiteral(": no policy is known")), qPrintable(texts[0]));
    QVERIFY2(texts[2].startsWith(QStringLiteral("sts-warning: The STS policy could not be kept: ")), qPrintable(texts[2]));
    QCOMPARE(texts[3], texts[0]);
}

QTEST_GUILESS_MAIN(TestStsPolicy)
#include "tst_stspolicy.moc"
