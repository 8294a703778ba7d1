// SPDX-License-Identifier: GPL-3.0-or-later
#include "bot/IdentResponder.h"
#include "tests/support/BotUnderTest.h"
#include "tests/support/ScriptedServer.h"

#include <QSignalSpy>
#include <QSslSocket>
#include <QTest>

// The bot asked for TLS against a listener that records every byte it gets and
// speaks no TLS: whatever the listener does, only TLS records leave the bot,
// never its login, and the failed handshake is reported as a failed attempt.
class TestTlsScripted : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void handshakeFails_data();
    void handshakeFails();
    void offlineDuringHandshake();
};

namespace {

enum class Answer { PlainLines, Close, Reset };

// A greeting that would draw a PONG and a JOIN from a bot that read it.
const QByteArray PlainGreeting = ":srv NOTICE * :hello\r\nPING :srv\r\n:srv 376 TvBot :End\r\n";

// The bytes as TLS records, one entry each: "handshake ClientHello", "alert",
// "handshake <type>"; anything that is not a whole TLS record ends the list
// with "not TLS: <bytes>" or "cut record".
QStringList Records(const QByteArray &bytes)
{
    QStringList records;
    qsizetype at = 0;
    while (at < bytes.size()) {
        const QByteArray rest = bytes.mid(at);
        if (rest.size() < 5)
            return records << QStringLiteral("cut record");
        const quint8 type = quint8(rest[0]);
        const bool tlsVersion = rest[1] == 3 && quint8(rest[2]) <= 4;
        if ((type != 0x15 && type != 0x16) || !tlsVersion)
            return records << QStringLiteral("not TLS: ") + QString::fromLatin1(rest.toPercentEncoding());
        const qsizetype length = (quint8(rest[3]) << 8) | quint8(rest[4]);
        if (rest.size() < 5 + length)
            return records << QStringLiteral("cut record");
        if (type == 0x15)
            records << QStringLiteral("alert");
        else if (length > 0 && rest[5] == 1)
            records << QStringLiteral("handshake ClientHello");
        else
            records << QStringLiteral("handshake %1").arg(length > 0 ? quint8(rest[5]) : -1);
        at += 5 + length;
    }
    return records;
}

void Give(ScriptedServer &server, Answer answer)
{
    switch (answer) {
    case Answer::PlainLines:
        server.write(PlainGreeting);
        break;
    case Answer::Close:
        server.close();
        break;
    case Answer::Reset:
        server.reset();
        break;
    }
}

// The text this platform gives when a TLS client meets that answer to its ClientHello.
QString HandshakeError(Answer answer)
{
    ScriptedServer server;
    QSslSocket probe;
    QString error;
    QObject::connect(&probe, &QAbstractSocket::errorOccurred, &probe, [&] {
        if (error.isEmpty())
            error = probe.errorString();
    });
    probe.connectToHostEncrypted(QStringLiteral("127.0.0.1"), server.port());
    const QStringList hello{QStringLiteral("handshake ClientHello")};
    if (!server.waitForConnection() || !QTest::qWaitFor([&] { return Records(server.received()) == hello; }, 5000))
        return QStringLiteral("no ClientHello from the probe");
    Give(server, answer);
    if (!QTest::qWaitFor([&] { return !error.isEmpty(); }, 5000))
        return QStringLiteral("no error from the probe");
    return error;
}

QString ConnectingView()
{
    return QStringLiteral("view: ") + BotUnderTest::connecting().join(QStringLiteral(", "));
}

} // namespace

void TestTlsScripted::initTestCase()
{
    QVERIFY2(QSslSocket::supportsSsl(), "no TLS backend");
}

void TestTlsScripted::handshakeFails_data()
{
    QTest::addColumn<Answer>("answer");
    QTest::addColumn<QStringList>("records"); // all that the bot sent

    const QString hello = QStringLiteral("handshake ClientHello");
    QTest::newRow("plain IRC lines") << Answer::PlainLines << QStringList{hello};
    QTest::newRow("orderly close") << Answer::Close << QStringList{hello};
    QTest::newRow("reset") << Answer::Reset << QStringList{hello};
}

void TestTlsScripted::handshakeFails()
{
    QFETCH(Answer, answer);
    QFETCH(QStringList, records);
    const QString error = HandshakeError(answer);

    ScriptedServer server;
    BotUnderTest bot("ircs://127.0.0.1", server.port());
    bot.session.OnlineButtonClick();
    QVERIFY(bot.session.isTls());
    QVERIFY(server.waitForConnection());
    // The first thing the bot sends is its ClientHello, and nothing after it until the server answers.
    QTRY_COMPARE(Records(server.received()), QStringList{QStringLiteral("handshake ClientHello")});
    QCOMPARE(bot.session.ircClient()->state(), QAbstractSocket::ConnectedState);
    QVERIFY(!bot.session.isConnected());
    QCOMPARE(bot.view(), BotUnderTest::connecting());

    Give(server, answer);
    QTRY_COMPARE(bot.errors(), QStringList{error});
    // A failed attempt: only the error; the window stays as Online left it.
    QCOMPARE(bot.events, (QStringList{ConnectingView(), QStringLiteral("error: ") + error}));
    QCOMPARE(bot.view(), BotUnderTest::connecting());
    QVERIFY(bot.session.identServer()->isListening());
    QTRY_COMPARE(bot.session.ircClient()->state(), QAbstractSocket::UnconnectedState);

    // Not a byte of IRC: no login, no PONG, no JOIN.
    QCoreApplication::processEvents();
    QCOMPARE(Records(server.received()), records);
    QCOMPARE(bot.events, (QStringList{ConnectingView(), QStringLiteral("error: ") + error}));
}

void TestTlsScripted::offlineDuringHandshake()
{
    const QString closed = HandshakeError(Answer::Close);
    ScriptedServer server;
    BotUnderTest bot("ircs://127.0.0.1", server.port());
    bot.session.OnlineButtonClick();
    QVERIFY(server.waitForConnection());
    QTRY_COMPARE(Records(server.received()), QStringList{QStringLiteral("handshake ClientHello")});

    // Still an attempt: Offline only stops the ident listener and sends no QUIT.
    bot.session.OfflineButtonClick();
    QCOMPARE(bot.view(), BotUnderTest::connecting());
    QVERIFY(!bot.session.identServer()->isListening());
    QCOMPARE(bot.session.ircClient()->state(), QAbstractSocket::ConnectedState);

    server.close();
    QTRY_COMPARE(bot.errors(), QStringList{closed});
    QCOMPARE(bot.events, (QStringList{ConnectingView(), QStringLiteral("error: ") + closed}));
    QCOMPARE(Records(server.received()), QStringList{QStringLiteral("handshake ClientHello")});
}

QTEST_GUILESS_MAIN(TestTlsScripted)
#include "tst_tls_scripted.moc"
