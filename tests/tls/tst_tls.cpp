// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/AppError.h"
#include "bot/IdentResponder.h"
#include "bot/InfoBox.h"
#include "tests/support/BotUnderTest.h"
#include "tests/support/IrcTestClient.h"
#include "tests/support/NgircdServer.h"
#include "tests/support/TestCa.h"

#include <QSignalSpy>
#include <QSslError>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTest>

#include <memory>

// The bot over TLS against a real ngircd whose certificate comes from the
// test's own authority, watched by a second client on the server's plain port.
// ngircd asks nobody about ident here, so every user name carries its "~".
class TestTls : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void registersJoinsAndAnswers_data();
    void registersJoinsAndAnswers();
    void refused_data();
    void refused();
    void nextAttemptAfterRefusal();
    void onlineWhileOnline_data();
    void onlineWhileOnline();
    void emptyHostAfterPrefix_data();
    void emptyHostAfterPrefix();
    void unresolvableHostAfterPrefix();

private:
    // A TLS server for these names, its certificate signed by the test's authority.
    std::unique_ptr<NgircdServer> startServer(const QString &id, const QStringList &altNames);
    // Brings the watcher into the bot's channel on server's plain port.
    void enterWatcher(IrcTestClient &watcher, const NgircdServer &server, const BotUnderTest &bot);
    // Online over TLS, up to the bot's JOIN as the watcher sees it.
    void goOnline(IrcTestClient &watcher, BotUnderTest &bot);
    QByteArray nick() const { return "TvTls" + QByteArray::number(m_scene); }
    QByteArray channel() const { return "#tls" + QByteArray::number(m_scene); }

    TestCa m_ca{QStringLiteral("Tervalon Test CA")};
    TestCa m_stranger{QStringLiteral("Tervalon Stranger CA")};
    std::unique_ptr<NgircdServer> m_server;    // certificate for 127.0.0.1 and localhost
    std::unique_ptr<NgircdServer> m_elsewhere; // certificate for irc.elsewhere.test only
    int m_scene = 0;
};

namespace {

// How the server relays the bot's lines.
QByteArray BotMask(const IrcTestClient &watcher, const QByteArray &nick)
{
    return ":" + nick + "!~Tervalon@" + watcher.host();
}

// The server's WHOIS line about the bot: nick, user name and real name as the login gave them.
QByteArray BotWhois(const NgircdServer &server, const IrcTestClient &watcher, const QByteArray &nick)
{
    return ":" + server.name() + " 311 " + watcher.nick() + " " + nick + " ~Tervalon " + watcher.host() + " * :" +
           Product::Banner;
}

// What the session reports for a refused certificate: the platform's text of each failure.
QString CertificateError(const QList<QSslError::SslError> &failures)
{
    QStringList texts;
    for (QSslError::SslError failure : failures)
        texts += QSslError(failure).errorString();
    return texts.join(u'\n');
}

// A certificate whose issuer the bot does not trust: only the server's own
// certificate arrives, and its issuer is nowhere to be found.
QString UntrustedError()
{
    return CertificateError({QSslError::UnableToGetLocalIssuerCertificate, QSslError::UnableToVerifyFirstCertificate});
}

QString ConnectingView()
{
    return QStringLiteral("view: ") + BotUnderTest::connecting().join(QStringLiteral(", "));
}

} // namespace

void TestTls::initTestCase()
{
    QVERIFY2(QSslSocket::supportsSsl(), "no TLS backend");
    QVERIFY2(m_ca.create(), qPrintable(m_ca.errorString()));
    QVERIFY2(m_stranger.create(), qPrintable(m_stranger.errorString()));
    m_server = startServer(QStringLiteral("loopback"),
                           {QStringLiteral("IP:127.0.0.1"), QStringLiteral("DNS:localhost")});
    QVERIFY(m_server);
    m_elsewhere = startServer(QStringLiteral("elsewhere"), {QStringLiteral("DNS:irc.elsewhere.test")});
    QVERIFY(m_elsewhere);
}

void TestTls::cleanupTestCase()
{
    m_server.reset();
    m_elsewhere.reset();
}

void TestTls::init()
{
    ++m_scene; // every test its own nicks and channel
}

std::unique_ptr<NgircdServer> TestTls::startServer(const QString &id, const QStringList &altNames)
{
    if (!m_ca.issue(id, altNames)) {
        qWarning("%s", qPrintable(m_ca.errorString()));
        return nullptr;
    }
    NgircdServer::Options options;
    options.ident = false;
    // Without ngircd's flood penalty: the scenes would wait on it (42 s instead
    // of 6 s), and flooding is not what they test.
    options.penalty = false;
    options.tlsCertFile = m_ca.certFile(id);
    options.tlsKeyFile = m_ca.keyFile(id);
    auto server = std::make_unique<NgircdServer>(options);
    if (!server->start()) {
        qWarning("%s", qPrintable(server->errorString()));
        return nullptr;
    }
    return server;
}

void TestTls::enterWatcher(IrcTestClient &watcher, const NgircdServer &server, const BotUnderTest &bot)
{
    QVERIFY(watcher.registerAs(server.port(), "Watcher" + QByteArray::number(m_scene)));
    QVERIFY(watcher.join(bot.profile.Channel));
    QVERIFY(!watcher.host().isEmpty());
}

void TestTls::goOnline(IrcTestClient &watcher, BotUnderTest &bot)
{
    enterWatcher(watcher, *m_server, bot);
    if (QTest::currentTestFailed())
        return;
    bot.session.OnlineButtonClick();
    QTRY_COMPARE_WITH_TIMEOUT(bot.view(), BotUnderTest::online(), 10'000);
    QCOMPARE(watcher.waitForLine(IrcTestClient::from(bot.profile.Nick)),
             BotMask(watcher, bot.profile.Nick) + " JOIN :" + bot.profile.Channel);
    QVERIFY(qobject_cast<QSslSocket *>(bot.session.ircClient()) && qobject_cast<QSslSocket *>(bot.session.ircClient())->isEncrypted());
}

void TestTls::registersJoinsAndAnswers_data()
{
    QTest::addColumn<QByteArray>("server");
    QTest::newRow("ircs:// and the address") << QByteArray("ircs://127.0.0.1");
    QTest::newRow("IRCS:// in capitals") << QByteArray("IRCS://127.0.0.1");
    QTest::newRow("Ircs:// and the host name") << QByteArray("Ircs://localhost");
}

void TestTls::registersJoinsAndAnswers()
{
    QFETCH(QByteArray, server);

    IrcTestClient watcher;
    BotUnderTest bot(server, m_server->tlsPort(), nick(), channel());
    bot.session.setExtraCaCertificates({m_ca.certificate()});
    enterWatcher(watcher, *m_server, bot);
    if (QTest::currentTestFailed())
        return;

    bot.session.OnlineButtonClick();
    // The socket of this attempt exists from Online on; it cannot have connected yet.
    QSignalSpy encrypted(qobject_cast<QSslSocket *>(bot.session.ircClient()), &QSslSocket::encrypted);
    QVERIFY(encrypted.isValid());
    QVERIFY(bot.session.isTls());
    QCOMPARE(bot.view(), BotUnderTest::connecting());
    QTRY_COMPARE_WITH_TIMEOUT(bot.view(), BotUnderTest::online(), 10'000);
    QCOMPARE(bot.events, (QStringList{ConnectingView(),
                                      QStringLiteral("view: Status: Online, Online disabled, Offline enabled")}));
    // The server's own certificate, checked and taken.
    QCOMPARE(encrypted.size(), 1);
    const auto *tlsClient = qobject_cast<QSslSocket *>(bot.session.ircClient());
    QVERIFY(tlsClient && tlsClient->isEncrypted());
    QCOMPARE(tlsClient->peerCertificate(),
             QSslCertificate::fromPath(m_ca.certFile(QStringLiteral("loopback"))).value(0));
    QCOMPARE(bot.session.ircClient()->peerPort(), m_server->tlsPort());
    QVERIFY(!bot.session.identServer()->isListening());

    // Registered and joined: the login went over TLS as it goes in plain text.
    const QByteArray mask = BotMask(watcher, bot.profile.Nick);
    QCOMPARE(watcher.waitForLine(IrcTestClient::from(bot.profile.Nick)), mask + " JOIN :" + bot.profile.Channel);
    QCOMPARE(watcher.whois(bot.profile.Nick), BotWhois(*m_server, watcher, bot.profile.Nick));

    watcher.send("PRIVMSG " + bot.profile.Channel + " :!info");
    QByteArrayList box;
    for (const QByteArray &line : InfoBox())
        box += mask + " PRIVMSG " + bot.profile.Channel + " :" + line;
    QCOMPARE(watcher.waitForLines(IrcTestClient::from(bot.profile.Nick), int(box.size())), box);

    bot.session.OfflineButtonClick();
    QCOMPARE(watcher.waitForLine(IrcTestClient::from(bot.profile.Nick)),
             mask + " QUIT :\"\x02\x03" "8,1 " + Product::Banner + '"');
    QTRY_COMPARE(bot.view(), BotUnderTest::offline());
    QCoreApplication::processEvents();
    QCOMPARE(bot.errors(), QStringList());
}

void TestTls::refused_data()
{
    QTest::addColumn<bool>("elsewhere"); // the server whose certificate names another host
    QTest::addColumn<QByteArray>("server");
    QTest::addColumn<bool>("trustOwnCa");
    QTest::addColumn<bool>("trustStranger");
    QTest::addColumn<QString>("error");

    const QString untrusted = UntrustedError();
    const QString mismatch = CertificateError({QSslError::HostNameMismatch});
    QTest::newRow("authority not trusted") << false << QByteArray("ircs://127.0.0.1") << false << false << untrusted;
    QTest::newRow("another authority trusted") << false << QByteArray("ircs://127.0.0.1") << false << true
                                               << untrusted;
    QTest::newRow("certificate for another name, by address")
        << true << QByteArray("ircs://127.0.0.1") << true << false << mismatch;
    QTest::newRow("certificate for another name, by name")
        << true << QByteArray("IRCS://localhost") << true << false << mismatch;
}

void TestTls::refused()
{
    QFETCH(bool, elsewhere);
    QFETCH(QByteArray, server);
    QFETCH(bool, trustOwnCa);
    QFETCH(bool, trustStranger);
    QFETCH(QString, error);

    const NgircdServer &ngircd = elsewhere ? *m_elsewhere : *m_server;
    IrcTestClient watcher;
    BotUnderTest bot(server, ngircd.tlsPort(), nick(), channel());
    QList<QSslCertificate> extra;
    if (trustOwnCa)
        extra += m_ca.certificate();
    if (trustStranger)
        extra += m_stranger.certificate();
    if (!extra.isEmpty())
        bot.session.setExtraCaCertificates(extra);
    enterWatcher(watcher, ngircd, bot);
    if (QTest::currentTestFailed())
        return;

    bot.session.OnlineButtonClick();
    // The socket of this attempt exists from Online on; nothing can have been written yet.
    QSignalSpy written(bot.session.ircClient(), &QIODevice::bytesWritten);
    QTRY_COMPARE_WITH_TIMEOUT(bot.errors(), QStringList{error}, 10'000);
    // A failed attempt: only the error, the window stays as Online left it.
    QCOMPARE(bot.events, (QStringList{ConnectingView(), QStringLiteral("error: ") + error}));
    QCOMPARE(bot.view(), BotUnderTest::connecting());
    QVERIFY(bot.session.identServer()->isListening());
    QVERIFY(!bot.session.isConnected());
    QTRY_COMPARE(bot.session.ircClient()->state(), QAbstractSocket::UnconnectedState);

    // Nothing went out as data, and the server never heard of the bot.
    QCOMPARE(written.size(), 0);
    QCOMPARE(watcher.whois(bot.profile.Nick), QByteArray());
    // No disconnect effects and no second report came later.
    const QStringList failed{ConnectingView(), QStringLiteral("error: ") + error};
    QCoreApplication::processEvents();
    QCOMPARE(bot.events, failed);

    // Offline stops the ident listener and leaves the buttons as they are.
    bot.session.OfflineButtonClick();
    QCOMPARE(bot.view(), BotUnderTest::connecting());
    QVERIFY(!bot.session.identServer()->isListening());
    QCOMPARE(bot.events, failed);
}

void TestTls::nextAttemptAfterRefusal()
{
    IrcTestClient watcher;
    BotUnderTest bot("ircs://127.0.0.1", m_server->tlsPort(), nick(), channel());
    enterWatcher(watcher, *m_server, bot);
    if (QTest::currentTestFailed())
        return;
    bot.session.OnlineButtonClick();
    QTRY_COMPARE_WITH_TIMEOUT(bot.errors(), QStringList{UntrustedError()}, 10'000);

    // The authority trusted now, and Online enabled again by the profiles dialog.
    bot.session.setExtraCaCertificates({m_ca.certificate()});
    bot.session.setOnlineEnabled(true);
    bot.session.OnlineButtonClick();
    QTRY_COMPARE_WITH_TIMEOUT(bot.view(), BotUnderTest::online(), 10'000);
    QCOMPARE(watcher.waitForLine(IrcTestClient::from(bot.profile.Nick)),
             BotMask(watcher, bot.profile.Nick) + " JOIN :" + bot.profile.Channel);
    QCOMPARE(watcher.whois(bot.profile.Nick), BotWhois(*m_server, watcher, bot.profile.Nick));
    QCOMPARE(bot.errors(), QStringList{UntrustedError()});
}

void TestTls::onlineWhileOnline_data()
{
    QTest::addColumn<QByteArray>("server");
    QTest::addColumn<bool>("plainPort");
    QTest::addColumn<bool>("refused");

    QTest::newRow("same text in other capitals") << QByteArray("IRCS://127.0.0.1") << false << false;
    QTest::newRow("same host and port without the prefix") << QByteArray("127.0.0.1") << false << true;
    QTest::newRow("same host without the prefix, plain port") << QByteArray("127.0.0.1") << true << true;
    QTest::newRow("same address by name") << QByteArray("ircs://localhost") << false << true;
}

void TestTls::onlineWhileOnline()
{
    QFETCH(QByteArray, server);
    QFETCH(bool, plainPort);
    QFETCH(bool, refused);

    IrcTestClient watcher;
    BotUnderTest bot("ircs://127.0.0.1", m_server->tlsPort(), nick(), channel());
    bot.session.setExtraCaCertificates({m_ca.certificate()});
    goOnline(watcher, bot);
    if (QTest::currentTestFailed())
        return;
    QSignalSpy disconnected(bot.session.ircClient(), &QAbstractSocket::disconnected);
    QSignalSpy encrypted(qobject_cast<QSslSocket *>(bot.session.ircClient()), &QSslSocket::encrypted);
    QVERIFY(encrypted.isValid());
    const quint16 localPort = bot.session.ircClient()->localPort();

    // The profiles dialog closes with a profile loaded: Online is enabled again.
    bot.profile.Server = server;
    bot.profile.Port = plainPort ? m_server->port() : m_server->tlsPort();
    bot.session.setOnlineEnabled(true);
    const QStringList before = bot.view();

    bool thrown = false;
    try {
        bot.session.OnlineButtonClick();
    } catch (const AppError &e) {
        thrown = true;
        QCOMPARE(e.message(), QStringLiteral("Cannot change the server or port while connected"));
    }
    QCOMPARE(thrown, refused);
    QCOMPARE(bot.view(), refused ? before : BotUnderTest::online());
    QCOMPARE(bot.session.identServer()->isListening(), !refused);

    // The same TLS connection stays and still answers.
    watcher.send("PRIVMSG " + bot.profile.Channel + " :!info");
    QByteArrayList box;
    for (const QByteArray &line : InfoBox())
        box += BotMask(watcher, bot.profile.Nick) + " PRIVMSG " + bot.profile.Channel + " :" + line;
    QCOMPARE(watcher.waitForLines(IrcTestClient::from(bot.profile.Nick), int(box.size())), box);
    QVERIFY(bot.session.isConnected());
    QVERIFY(bot.session.isTls());
    QCOMPARE(bot.session.ircClient()->localPort(), localPort);
    QCOMPARE(disconnected.size(), 0);
    QCOMPARE(encrypted.size(), 0);
}

void TestTls::emptyHostAfterPrefix_data()
{
    QTest::addColumn<QByteArray>("server");
    QTest::newRow("prefix alone") << QByteArray("ircs://");
    QTest::newRow("prefix in capitals alone") << QByteArray("IRCS://");
    QTest::newRow("prefix and spaces") << QByteArray("ircs://   ");
}

void TestTls::emptyHostAfterPrefix()
{
    QFETCH(QByteArray, server);

    // As with an empty server: the no-address error, after the disconnect effects.
    BotUnderTest bot(server, 6697);
    bool thrown = false;
    try {
        bot.session.OnlineButtonClick();
    } catch (const AppError &e) {
        thrown = true;
        QCOMPARE(e.message(), QStringLiteral("No server address given"));
    }
    QVERIFY(thrown);
    QCOMPARE(bot.view(), BotUnderTest::offline());
    QVERIFY(bot.session.identServer()->isListening());
    QCOMPARE(bot.session.ircClient()->state(), QAbstractSocket::UnconnectedState);
}

void TestTls::unresolvableHostAfterPrefix()
{
    // A name that Qt refuses before asking a resolver (an empty label under
    // .invalid), so no query leaves the machine.
    const QString host = QStringLiteral("tervalon..invalid");
    QTcpSocket probe;
    QSignalSpy probeFailed(&probe, &QAbstractSocket::errorOccurred);
    probe.connectToHost(host, 6697);
    QVERIFY(probeFailed.wait(5000));
    const QString notFound = probe.errorString();

    // As in plain text: the disconnect effects first, then the error.
    BotUnderTest bot("ircs://" + host.toLatin1(), 6697);
    bot.session.OnlineButtonClick();
    QTRY_COMPARE_WITH_TIMEOUT(bot.errors(), QStringList{notFound}, 10'000);
    QCOMPARE(bot.events, (QStringList{ConnectingView(),
                                      QStringLiteral("view: Status: Offline, Online enabled, Offline disabled"),
                                      QStringLiteral("error: ") + notFound}));
    QVERIFY(bot.session.identServer()->isListening());
}

QTEST_GUILESS_MAIN(TestTls)
#include "tst_tls.moc"
