// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/TestCa.h"

#include "common/AppError.h"
#include "storage/CertificatePin.h"
#include "tests/support/BotUnderTest.h"
#include "tests/support/LoginLines.h"
#include "tests/support/NothingMore.h"
#include "tests/support/ScriptedServer.h"

#include <QSslError>
#include <QTest>

// A pinned server certificate against a scripted TLS server: with the pin,
// exactly that certificate is accepted, self-signed or for another name;
// any other is refused before a line is sent, the error naming both
// fingerprints; without a pin the certificate is verified as before. The
// certificate a server showed is kept for the user who would pin it. A pin
// with a plain server waits for the TLS connection its STS upgrade brings.
class TestPinnedScripted : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void pinned_data();
    void pinned();
    void pinOnAPlainServerWaitsForTls();
    void pinAfterAnUpgrade_data();
    void pinAfterAnUpgrade();
    void damagedPinRefused();

private:
    std::unique_ptr<TestCa> m_ca;
};

namespace {
QByteArray Fingerprint(const QSslCertificate &certificate)
{
    return certificate.digest(QCryptographicHash::Sha256).toHex();
}
} // namespace

void TestPinnedScripted::initTestCase()
{
    m_ca = std::make_unique<TestCa>(QStringLiteral("Tervalon pin test CA"));
    QVERIFY2(m_ca->create(), qPrintable(m_ca->errorString()));
    QVERIFY2(m_ca->issue(QStringLiteral("trusted"), {QStringLiteral("IP:127.0.0.1")}), qPrintable(m_ca->errorString()));
    QVERIFY2(m_ca->selfSign(QStringLiteral("self"), {QStringLiteral("IP:127.0.0.1")}), qPrintable(m_ca->errorString()));
    QVERIFY2(m_ca->selfSign(QStringLiteral("elsewhere"), {QStringLiteral("DNS:elsewhere.example")}),
             qPrintable(m_ca->errorString()));
}

void TestPinnedScripted::pinned_data()
{
    QTest::addColumn<QString>("certificate"); // the server's, by its TestCa id
    QTest::addColumn<QString>("pin"); // "right": the server's own; "other": another certificate's; empty: none
    QTest::addColumn<bool>("accepted");

    QTest::newRow("self-signed, pinned") << QStringLiteral("self") << QStringLiteral("right") << true;
    QTest::newRow("self-signed for another name, pinned") << QStringLiteral("elsewhere") << QStringLiteral("right") << true;
    QTest::newRow("trusted, pinned") << QStringLiteral("trusted") << QStringLiteral("right") << true;
    QTest::newRow("self-signed, another pin") << QStringLiteral("self") << QStringLiteral("other") << false;
    // A pin is the whole check: a certificate the system would trust is refused all the same.
    QTest::newRow("trusted, another pin") << QStringLiteral("trusted") << QStringLiteral("other") << false;
    QTest::newRow("self-signed, no pin") << QStringLiteral("self") << QString() << false;
    QTest::newRow("trusted, no pin") << QStringLiteral("trusted") << QString() << true;
}

void TestPinnedScripted::pinned()
{
    QFETCH(QString, certificate);
    QFETCH(QString, pin);
    QFETCH(bool, accepted);

    const QByteArray shown = Fingerprint(m_ca->certificate(certificate));
    const QByteArray other = Fingerprint(m_ca->certificate(certificate == u"self" ? QStringLiteral("elsewhere")
                                                                                  : QStringLiteral("self")));
    ScriptedServer server(m_ca->serverConfiguration(certificate));
    BotUnderTest bot("ircs://127.0.0.1", server.port());
    bot.session.setExtraCaCertificates({m_ca->certificate()});
    // Written as a user copies it from elsewhere: upper case, colons between the pairs.
    QByteArray written;
    const QByteArray digits = pin == u"right" ? shown : pin == u"other" ? other : QByteArray();
    for (qsizetype i = 0; i < digits.size(); i += 2)
        written += (i ? ":" : "") + digits.mid(i, 2).toUpper();
    bot.settings.CertificatePin = ParseCertificatePin(written).value();
    bot.session.setConnectionSettings(bot.settings);

    if (accepted) {
        QVERIFY(bot.goOnline(server));
        server.write(Greeting());
        QVERIFY(QTest::qWaitFor([&] { return server.received().endsWith("JOIN #tervalon\r\n"); }, ScriptedServer::TimeoutMs));
        QTRY_COMPARE(bot.view(), BotUnderTest::online());
        QCOMPARE(bot.errors(), QStringList());
    } else {
        // The server may never see a finished handshake: the bot's refusal is what is waited for.
        bot.session.OnlineButtonClick();
        QTRY_VERIFY(!bot.errors().isEmpty());
        const QString error = bot.errors().constFirst();
        if (pin.isEmpty()) {
            // As without this feature: the system's verification speaks.
            QVERIFY2(error.contains(QSslError(QSslError::SelfSignedCertificate).errorString()), qPrintable(error));
        } else {
            QCOMPARE(error, QStringLiteral("The server's certificate is not the pinned one: the pin is SHA-256 %1, the "
                                           "server showed %2")
                                .arg(QString::fromLatin1(other), QString::fromLatin1(shown)));
        }
        QVERIFY(NothingMore([&] { return !server.received().isEmpty(); }, 200));
        QCOMPARE(server.received(), QByteArray()); // not a line of IRC, not the login
        QVERIFY(!bot.session.isConnected());
        QCOMPARE(bot.errors().size(), 1);
        QVERIFY(server.connectionCount() <= 1); // no other attempt
        QCOMPARE(bot.view(), BotUnderTest::connecting());
    }
    // Accepted or refused, the certificate is there to be pinned.
    const IrcLink::SeenCertificate seen = bot.session.lastServerCertificate();
    QCOMPARE(seen.fingerprint, shown);
    QCOMPARE(seen.host, QStringLiteral("127.0.0.1"));
    QCOMPARE(seen.port, server.port());
}

// A pin with a plain server: the plain connection goes ahead (its server
// may send the bot to TLS), and the bot says the pin is not checked there.
void TestPinnedScripted::pinOnAPlainServerWaitsForTls()
{
    ScriptedServer server;
    BotUnderTest bot("127.0.0.1", server.port());
    QStringList warnings;
    QObject::connect(&bot.session, &Session::happened, &bot.session, [&](const SessionEvent &event) {
        if (event.kind == SessionEvent::Kind::StsWarning)
            warnings += event.text;
    });
    bot.settings.CertificatePin = Fingerprint(m_ca->certificate(QStringLiteral("self")));
    bot.session.setConnectionSettings(bot.settings);
    QVERIFY(bot.goOnline(server)); // the plain login
    QCOMPARE(warnings, QStringList{QStringLiteral("A server certificate is pinned, but this connection is not TLS: the "
                                                  "pin is checked only once the server asks for TLS (STS); begin the "
                                                  "server with \"ircs://\" to connect over TLS at once")});
    QCOMPARE(bot.errors(), QStringList());
}

// Sent from a plain server to TLS (STS), the bot accepts there the pinned
// certificate, self-signed as it is, and refuses any other before a line is
// sent, without going back to the plain server.
void TestPinnedScripted::pinAfterAnUpgrade_data()
{
    QTest::addColumn<QString>("pinned");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("the upgraded server's certificate") << QStringLiteral("self") << true;
    QTest::newRow("another certificate") << QStringLiteral("elsewhere") << false;
}

void TestPinnedScripted::pinAfterAnUpgrade()
{
    QFETCH(QString, pinned);
    QFETCH(bool, accepted);
    ScriptedServer secure(m_ca->serverConfiguration(QStringLiteral("self")));
    ScriptedServer plain;
    BotUnderTest bot("127.0.0.1", plain.port());
    bot.settings.CertificatePin = Fingerprint(m_ca->certificate(pinned));
    bot.session.setConnectionSettings(bot.settings);
    QVERIFY(bot.goOnline(plain));
    plain.write(":srv CAP * LS :sts=port=" + QByteArray::number(secure.port()) + "\r\n");
    QVERIFY(plain.waitForPeerClosed());
    if (accepted) {
        // A refused handshake never finishes on the server's side: only here is there a connection to wait for.
        QVERIFY(secure.waitForConnection());
        QVERIFY(QTest::qWaitFor([&] { return secure.received() == LoginLines(); }, ScriptedServer::TimeoutMs));
        QCOMPARE(bot.errors(), QStringList());
    } else {
        QTRY_VERIFY(!bot.errors().isEmpty());
        QVERIFY2(bot.errors().constFirst().contains(QStringLiteral("not the pinned one")),
                 qPrintable(bot.errors().join(u'\n')));
        QVERIFY(NothingMore([&] { return !secure.received().isEmpty() || plain.connectionCount() > 1; }, 500));
        QCOMPARE(secure.received(), QByteArray());
    }
    QCOMPARE(plain.connectionCount(), 1);
}

// A settings file whose pin is damaged: no connection without it.
void TestPinnedScripted::damagedPinRefused()
{
    ScriptedServer server(m_ca->serverConfiguration(QStringLiteral("trusted")));
    BotUnderTest bot("ircs://127.0.0.1", server.port());
    bot.session.setExtraCaCertificates({m_ca->certificate()});
    bot.settings.CertificatePin = "9f86d0";
    bot.session.setConnectionSettings(bot.settings);
    try {
        bot.session.OnlineButtonClick();
        QFAIL("Online went ahead");
    } catch (const AppError &e) {
        QCOMPARE(e.message(), QStringLiteral("The pinned server certificate in the connection settings: \"9f86d0\" is no "
                                             "SHA-256 fingerprint of a certificate: it has 64 hex digits, with or "
                                             "without colons between the pairs"));
    }
    QVERIFY(NothingMore([&] { return server.connectionCount() > 0; }, 200));
    QCOMPARE(server.connectionCount(), 0);
}

QTEST_GUILESS_MAIN(TestPinnedScripted)
#include "tst_pinned_scripted.moc"
