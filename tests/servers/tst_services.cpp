// SPDX-License-Identifier: GPL-3.0-or-later
// The network with services that login tests run against (InspIRCd 3 and
// Anope): what it offers in CAP, SASL PLAIN and EXTERNAL logins over TLS, and
// what the server does to AUTHENTICATE once the services are gone.

#include "tests/support/IrcTestClient.h"
#include "tests/support/ServicesNetwork.h"
#include "tests/support/TestCa.h"

#include <QCryptographicHash>
#include <QTest>

#include <memory>

namespace {
const QByteArray Account = "Tervy";
const QByteArray Password = "tervalon-secret-1";

QByteArray Plain(const QByteArray &account, const QByteArray &password)
{
    return (account + '\0' + account + '\0' + password).toBase64();
}

// The SASL replies a client waits for, and the welcome they are told apart by.
IrcTestClient::Match SaslOrWelcome()
{
    return [](const QByteArray &line) {
        const QByteArray word = line.split(' ').value(1);
        return line.startsWith("AUTHENTICATE ") || word == "001" || word == "900" || word == "903" ||
               word == "904" || word == "906";
    };
}

QByteArray Numeric(const QByteArray &line)
{
    return line.split(' ').value(1);
}
} // namespace

class TestServices : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void capLsOffersSasl();
    void saslLogin_data();
    void saslLogin();
    // Last: it stops the services.
    void servicesDown();

private:
    // A client on the TLS port (showing the certificate kept as certId, if
    // any) that has asked for sasl and had it acknowledged; null otherwise.
    std::unique_ptr<IrcTestClient> saslClient(const QByteArray &nick, const QString &certId = {});

    TestCa m_ca{QStringLiteral("Tervalon Test CA")};
    std::unique_ptr<ServicesNetwork> m_network;
};

void TestServices::initTestCase()
{
    QVERIFY2(m_ca.create(), qPrintable(m_ca.errorString()));
    QVERIFY2(m_ca.issue(QStringLiteral("loopback"), {QStringLiteral("IP:127.0.0.1")}), qPrintable(m_ca.errorString()));
    QVERIFY2(m_ca.issueClient(QStringLiteral("known"), QStringLiteral("Tervy's bot")), qPrintable(m_ca.errorString()));
    QVERIFY2(m_ca.issueClient(QStringLiteral("stranger"), QStringLiteral("Someone")), qPrintable(m_ca.errorString()));
    m_network = std::make_unique<ServicesNetwork>(m_ca.certFile(QStringLiteral("loopback")),
                                                  m_ca.keyFile(QStringLiteral("loopback")));
    QVERIFY2(m_network->start(), qPrintable(m_network->errorString()));
    QVERIFY2(m_network->registerAccount(Account, Password), qPrintable(m_network->errorString()));
    // Worked out here, apart from InspIRCd: EXTERNAL below shows both agree.
    const QByteArray fingerprint = m_ca.certificate(QStringLiteral("known")).digest(QCryptographicHash::Sha256).toHex();
    QVERIFY2(m_network->addCertificate(Account, fingerprint), qPrintable(m_network->errorString()));
}

void TestServices::capLsOffersSasl()
{
    // On the plain port too: this server does not keep SASL to TLS.
    IrcTestClient client;
    QVERIFY(client.connectTo(m_network->port()));
    client.send("CAP LS 302");
    // ":server CAP * LS :cap cap=value ..."
    const QByteArray ls = client.waitForLine(IrcTestClient::command("CAP"));
    QByteArray sasl;
    for (const QByteArray &token : ls.mid(ls.indexOf(" :") + 2).split(' '))
        if (token.startsWith("sasl="))
            sasl = token;
    QCOMPARE(sasl, QByteArray("sasl=EXTERNAL,PLAIN"));
}

void TestServices::saslLogin_data()
{
    QTest::addColumn<QByteArray>("mechanism");
    QTest::addColumn<QString>("certId"); // the client certificate shown; empty for none
    QTest::addColumn<QByteArray>("response");
    QTest::addColumn<QByteArray>("account"); // as 900 and 330 name it; empty when refused (904)

    QTest::newRow("PLAIN") << QByteArray("PLAIN") << QString() << Plain(Account, Password) << Account;
    // The account keeps the spelling it was registered with.
    QTest::newRow("PLAIN, name in lowercase")
        << QByteArray("PLAIN") << QString() << Plain(Account.toLower(), Password) << Account;
    QTest::newRow("PLAIN, wrong password")
        << QByteArray("PLAIN") << QString() << Plain(Account, "not-the-password") << QByteArray();
    QTest::newRow("EXTERNAL, added certificate")
        << QByteArray("EXTERNAL") << QStringLiteral("known") << QByteArray("+") << Account;
    QTest::newRow("EXTERNAL, other certificate")
        << QByteArray("EXTERNAL") << QStringLiteral("stranger") << QByteArray("+") << QByteArray();
}

void TestServices::saslLogin()
{
    QFETCH(QByteArray, mechanism);
    QFETCH(QString, certId);
    QFETCH(QByteArray, response);
    QFETCH(QByteArray, account);
    static int clients = 0;
    const QByteArray nick = "tester" + QByteArray::number(++clients);
    const auto client = saslClient(nick, certId);
    QVERIFY(client);

    client->send("AUTHENTICATE " + mechanism);
    // InspIRCd sends the empty challenge as a trailing parameter.
    QCOMPARE(client->waitForLine(SaslOrWelcome()), QByteArray("AUTHENTICATE :+"));
    client->send("AUTHENTICATE " + response);
    const QByteArray verdict = client->waitForLine(SaslOrWelcome());
    if (account.isEmpty()) {
        QCOMPARE(Numeric(verdict), QByteArray("904"));
    } else {
        // ":server 900 nick nick!user@host account :You are now logged in as account"
        QCOMPARE(Numeric(verdict), QByteArray("900"));
        QCOMPARE(verdict.split(' ').value(4), account);
        QCOMPARE(Numeric(client->waitForLine(SaslOrWelcome())), QByteArray("903"));
    }
    client->send("CAP END");
    QVERIFY(!client->waitForLine(IrcTestClient::command("001")).isEmpty());
    QCOMPARE(client->whoisAccount(nick), account);
}

void TestServices::servicesDown()
{
    const auto early = saslClient("early");
    QVERIFY(early);
    QVERIFY2(m_network->stopServices(), qPrintable(m_network->errorString()));

    // A newcomer is not offered sasl, and cannot have it.
    IrcTestClient late;
    QVERIFY(late.connectTo(m_network->port()));
    late.send("CAP LS 302");
    const QByteArray ls = late.waitForLine(IrcTestClient::command("CAP"));
    QVERIFY2(!ls.contains("sasl"), ls.constData());
    late.send("CAP REQ :sasl");
    QVERIFY(late.waitForLine(IrcTestClient::command("CAP")).endsWith(" NAK :sasl"));

    // Who had it acknowledged before hears nothing, not even to its abort,
    // until it ends the negotiation: then, after the welcome, 906.
    early->send("AUTHENTICATE PLAIN");
    early->send("AUTHENTICATE *");
    early->send("CAP END");
    const QByteArrayList replies = early->waitForLines(SaslOrWelcome(), 2);
    QCOMPARE(replies.size(), 2);
    QCOMPARE(Numeric(replies.at(0)), QByteArray("001"));
    QCOMPARE(Numeric(replies.at(1)), QByteArray("906"));
    QCOMPARE(early->whoisAccount("early"), QByteArray());
}

std::unique_ptr<IrcTestClient> TestServices::saslClient(const QByteArray &nick, const QString &certId)
{
    auto client = std::make_unique<IrcTestClient>();
    const bool connected = certId.isEmpty() ? client->connectTls(m_network->tlsPort(), m_ca.certificate())
                                            : client->connectTls(m_network->tlsPort(), m_ca.certificate(),
                                                                 m_ca.certificate(certId), m_ca.privateKey(certId));
    if (!connected)
        return nullptr;
    client->send("CAP LS 302");
    client->send("NICK " + nick);
    client->send("USER tester 0 * :Tervalon test client");
    client->send("CAP REQ :sasl");
    const QByteArray ack = client->waitForLine(
        [](const QByteArray &line) { return IrcTestClient::command("CAP")(line) && line.split(' ').value(3) != "LS"; });
    return ack.endsWith(" ACK :sasl") ? std::move(client) : nullptr;
}

QTEST_GUILESS_MAIN(TestServices)
#include "tst_services.moc"
