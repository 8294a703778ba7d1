// SPDX-License-Identifier: GPL-3.0-or-later
#include "bot/AttemptRoute.h"
#include "common/AppError.h"
#include "storage/ProfileFolder.h"
#include "tests/storage/StorageTestSupport.h"

#include <QTest>

#include <memory>

// Where the attempts of a series go, over a real policy file in a temporary
// PROFILES folder and on a clock the test moves: the first attempt, the
// reconnection after it, and the next Online of the user.
class TestAttemptRoute : public QObject
{
    Q_OBJECT
private slots:
    // QtTest runs init and cleanup around every data row, not once per function, so a home.sts
    // written for one row of series cannot steer the next.
    void init();
    void cleanup();
    void series_data();
    void series();
    void tlsEndCountsThePolicyFromThen();
    void pin_data();
    void pin();

private:
    // Owned here so that init can set up a new folder and cleanup can drop it between rows.
    // Anything reading ProfilePath has to run between the two.
    std::unique_ptr<ScratchDir> m_dir;
};

namespace {
constexpr qint64 Now = 1'798'000'000; // UTC seconds
// "tls port", as the table writes an attempt's way.
QByteArray Way(const ServerText &target, quint16 port)
{
    // The port comes from the route, not from the target, because a kept policy can change it. The
    // parentheses are needed since + binds tighter than ?:.
    return (target.tls ? "tls " : "plain ") + QByteArray::number(port);
}
} // namespace

void TestAttemptRoute::init()
{
    m_dir = std::make_unique<ScratchDir>(ScratchDir::WithProfileDir);
    // A failure here makes QtTest skip the test function, so no row runs without its folder.
    QVERIFY(m_dir->isValid());
}

void TestAttemptRoute::cleanup()
{
    m_dir.reset();
}

void TestAttemptRoute::series_data()
{
    QTest::addColumn<QByteArray>("policies"); // home.sts; null: none
    QTest::addColumn<QString>("server");
    QTest::addColumn<QByteArray>("offered"); // the sts value the first connection shows; empty: none
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<bool>("upgrade");
    QTest::addColumn<QByteArray>("again"); // the series' next attempt, after the policy's time
    QTest::addColumn<QByteArray>("fresh"); // the user's next Online
    // Host, port and expiry in UTC seconds, one policy to a line. This one ends at Now + 10: valid
    // for the first attempt, run out when series moves the clock to Now + 60.
    const QByteArray kept = "irc.example.net 6697 " + QByteArray::number(Now + 10) + "\n";
    QTest::newRow("no policy: as the server text says") << QByteArray() << u"irc.example.net"_qs << QByteArray()
                                                        << QByteArray("plain 6667") << false
                                                        << QByteArray("plain 6667") << QByteArray("plain 6667");
    // The fresh column shows that a policy heard over a plain connection is not kept. At Now + 60
    // a stored duration of 300 would still hold, yet the user's next Online goes to plain 6667
    // again.
    QTest::newRow("a plain connection told to upgrade: the series goes over TLS, a new one as before")
        << QByteArray() << u"irc.example.net"_qs << QByteArray("port=6697,duration=300") << QByteArray("plain 6667")
        << true << QByteArray("tls 6697") << QByteArray("plain 6667");
    QTest::newRow("plain without a port: no upgrade") << QByteArray() << u"irc.example.net"_qs
                                                      << QByteArray("duration=300") << QByteArray("plain 6667") << false
                                                      << QByteArray("plain 6667") << QByteArray("plain 6667");
    // At Now + 60 the policy is 50 s past its end. The reconnection keeps tls 6697 because it
    // belongs to the same series, while newSeries lets go of that and the expired line no longer
    // counts.
    QTest::newRow("a kept policy: TLS, and the series stays there after it ran out")
        << kept << u"irc.example.net"_qs << QByteArray() << QByteArray("tls 6697") << false << QByteArray("tls 6697")
        << QByteArray("plain 6667");
    QTest::newRow("a kept policy of another host") << kept << u"other.example.net"_qs << QByteArray()
                                                   << QByteArray("plain 6667") << false << QByteArray("plain 6667")
                                                   << QByteArray("plain 6667");
    // The policy for this host names 6697, but a text that asks for TLS itself keeps the port
    // passed in, 6667.
    QTest::newRow("ircs:// goes as given") << kept << u"ircs://irc.example.net"_qs << QByteArray()
                                           << QByteArray("tls 6667") << false << QByteArray("tls 6667")
                                           << QByteArray("tls 6667");
}

// Walks one route through the order a session needs: newSeries, next, started, offered, ended,
// then the reconnection, and at last a second newSeries for the user's Online.
void TestAttemptRoute::series()
{
    QFETCH(QByteArray, policies);
    QFETCH(QString, server);
    QFETCH(QByteArray, offered);
    QFETCH(QByteArray, first);
    QFETCH(bool, upgrade);
    QFETCH(QByteArray, again);
    QFETCH(QByteArray, fresh);
    // Null means no policy file at all, which is a different start from an empty file.
    if (!policies.isNull())
        QVERIFY(WriteBytes(ProfilePath(QStringLiteral("home.sts")), policies));
    qint64 now = Now;
    AttemptRoute route;
    // The clock reads now by reference, so the assignment further down moves the time the policies
    // are judged by.
    route.sts().setClock([&now] { return now; });
    route.newSeries();
    ServerText target = route.next("home", ParseServerText(server), 6667);
    QCOMPARE(Way(target, route.port()), first);
    route.started(target);
    // Rows without an offer skip this check, so their upgrade value only picks the call for the
    // second attempt.
    if (!offered.isEmpty())
        QCOMPARE(route.offered("home", server, offered, target.tls), upgrade);
    route.ended();
    now = Now + 60; // past the kept policy
    // After an accepted upgrade the next target comes from upgraded, which takes the server text
    // again. Otherwise next is asked with the same arguments as before, and any difference comes
    // from what the route remembers.
    target = upgrade ? route.upgraded(server) : route.next("home", ParseServerText(server), 6667);
    QCOMPARE(Way(target, route.port()), again);
    route.newSeries();
    target = route.next("home", ParseServerText(server), 6667);
    QCOMPARE(Way(target, route.port()), fresh);
}

// The end of a TLS connection whose server gave a policy on this run counts
// the policy from then: the file's expiry moves on.
void TestAttemptRoute::tlsEndCountsThePolicyFromThen()
{
    qint64 now = Now;
    AttemptRoute route;
    route.sts().setClock([&now] { return now; });
    const ServerText target = route.next("home", ParseServerText(u"ircs://irc.example.net"_qs), 6697);
    route.started(target);
    // False because the connection is already on TLS and has nothing to upgrade to. The policy is
    // stored all the same, with its end 300 s from now and the port of this connection, as the
    // value names none.
    QVERIFY(!route.offered("home", u"ircs://irc.example.net"_qs, "duration=300", true));
    QCOMPARE(ReadBytes(ProfilePath(QStringLiteral("home.sts"))),
             "irc.example.net 6697 " + QByteArray::number(Now + 300) + "\n");
    // Ending at Now + 100 with a duration of 300 puts the new expiry at Now + 400.
    now = Now + 100;
    route.ended();
    QCOMPARE(ReadBytes(ProfilePath(QStringLiteral("home.sts"))),
             "irc.example.net 6697 " + QByteArray::number(Now + 400) + "\n");
    // A plain attempt's end touches nothing.
    route.started(ParseServerText(u"irc.example.net"_qs));
    // Had the plain attempt counted, the file would read Now + 500. It stays at Now + 400, so the
    // kind of the attempt last given to started decides what ended does.
    now = Now + 200;
    route.ended();
    QCOMPARE(ReadBytes(ProfilePath(QStringLiteral("home.sts"))),
             "irc.example.net 6697 " + QByteArray::number(Now + 400) + "\n");
}

void TestAttemptRoute::pin_data()
{
    QTest::addColumn<QByteArray>("pin");
    QTest::addColumn<bool>("tls");
    QTest::addColumn<int>("result"); // 0: goes, 1: waits for TLS, 2: refused
    // 64 hex digits, which is accepted as a well-formed pin; the damaged row below is not.
    const QByteArray pin(64, 'a');
    QTest::newRow("no pin, plain") << QByteArray() << false << 0;
    QTest::newRow("a pin over TLS") << pin << true << 0;
    QTest::newRow("a pin on a plain connection waits for TLS") << pin << false << 1;
    QTest::newRow("a damaged pin is refused") << QByteArray("not a fingerprint") << true << 2;
}

// Results 0 and 1 are the returned bool, and 2 stands for the exception. A row expecting 2 fails
// in the try block if nothing is thrown, and a row expecting 0 or 1 fails in the catch if
// something is.
void TestAttemptRoute::pin()
{
    QFETCH(QByteArray, pin);
    QFETCH(bool, tls);
    QFETCH(int, result);
    ConnectionSettings settings;
    settings.CertificatePin = pin;
    try {
        QCOMPARE(int(AttemptRoute::PinWaits(settings, tls)), result);
    } catch (const AppError &e) {
        QCOMPARE(result, 2);
        // Only the start of the message is fixed, so the reason after the colon may change without
        // breaking this test. The whole text is printed on a failure.
        QVERIFY2(e.message().startsWith(u"The pinned server certificate in the connection settings: "_qs),
                 qPrintable(e.message()));
    }
}

QTEST_GUILESS_MAIN(TestAttemptRoute)
#include "tst_attemptroute.moc"
