// SPDX-License-Identifier: GPL-3.0-or-later
#include "bot/AccountLogin.h"

#include <QSignalSpy>
#include <QTest>

// The CAP and SASL negotiation fed the server's lines by hand: what it sends
// in answer, when it gives up, and that every way through ends with CAP END
// (or, on a server without CAP, sends nothing more) so registration goes on.
class TestAccountLogin : public QObject
{
    Q_OBJECT
private slots:
    void conversations_data();
    void conversations();
    void longCredentialsGoInPieces_data();
    void longCredentialsGoInPieces();
    void silentServerTimesOut_data();
    void silentServerTimesOut();
    void endlessCapListEnds();
    void registeredWithoutLogin();
    void stoppedSaysNothing();
};

namespace {
const AccountLogin::Credentials Plain{LoginMechanism::Plain, "tvbot", "s3cret"};
const AccountLogin::Credentials External{LoginMechanism::External, "", ""};
const QByteArray PlainPayload = QByteArray("tvbot\0tvbot\0s3cret", 18).toBase64();

struct Recorder
{
    QByteArray sent;
    AccountLogin login{[this](const QByteArray &line) { sent += line; }};
    QSignalSpy failed{&login, &AccountLogin::failed};
    QSignalSpy loggedIn{&login, &AccountLogin::loggedIn};

    QString failure() const { return failed.isEmpty() ? QString() : failed.first().first().toString(); }
};
} // namespace

void TestAccountLogin::conversations_data()
{
    QTest::addColumn<AccountLogin::Credentials>("credentials");
    QTest::addColumn<QByteArrayList>("server"); // lines in order
    QTest::addColumn<QByteArray>("sent"); // everything after CAP LS
    QTest::addColumn<QString>("failure"); // empty: the login worked
    QTest::addColumn<QByteArray>("account");

    const QByteArray auth = "AUTHENTICATE PLAIN\r\nAUTHENTICATE " + PlainPayload + "\r\nCAP END\r\n";
    const QString failedPlain = QStringLiteral("The login to the account \"tvbot\" failed: ");

    QTest::newRow("plain, caps over two lines")
        << Plain
        << QByteArrayList{":srv CAP * LS * :multi-prefix away-notify", ":srv CAP * LS :sasl=PLAIN,EXTERNAL chghost",
                          ":srv CAP * ACK :sasl", "AUTHENTICATE +",
                          ":srv 900 * tvbot!u@h tvbot :You are now logged in as tvbot",
                          ":srv 903 * :SASL authentication successful"}
        << QByteArray("CAP REQ :sasl\r\n" + auth) << QString() << QByteArray("tvbot");
    QTest::newRow("external, mechanisms not named")
        << External
        << QByteArrayList{":srv CAP * LS :sasl", ":srv CAP * ACK :sasl", "AUTHENTICATE +",
                          ":srv 900 * tvbot!u@h certbot :You are now logged in as certbot", ":srv 903 * :ok"}
        << QByteArray("CAP REQ :sasl\r\nAUTHENTICATE EXTERNAL\r\nAUTHENTICATE +\r\nCAP END\r\n") << QString()
        << QByteArray("certbot");
    QTest::newRow("wrong password")
        << Plain
        << QByteArrayList{":srv CAP * LS :sasl", ":srv CAP * ACK :sasl", "AUTHENTICATE +",
                          ":srv 904 * :SASL authentication failed"}
        << QByteArray("CAP REQ :sasl\r\n" + auth) << failedPlain + QStringLiteral("SASL authentication failed") << QByteArray();
    QTest::newRow("mechanisms listed, then refused")
        << Plain
        << QByteArrayList{":srv CAP * LS :sasl", ":srv CAP * ACK :sasl", "AUTHENTICATE +",
                          ":srv 908 * EXTERNAL :are available SASL mechanisms", ":srv 904 * :SASL authentication failed"}
        << QByteArray("CAP REQ :sasl\r\n" + auth) << failedPlain + QStringLiteral("the server takes only EXTERNAL")
        << QByteArray();
    QTest::newRow("no sasl offered")
        << Plain << QByteArrayList{":srv CAP * LS :multi-prefix"} << QByteArray("CAP END\r\n")
        << failedPlain + QStringLiteral("the server offers no login (no sasl capability)") << QByteArray();
    QTest::newRow("mechanism not offered")
        << External << QByteArrayList{":srv CAP * LS :sasl=PLAIN,SCRAM-SHA-256"} << QByteArray("CAP END\r\n")
        << QStringLiteral("The login with the client certificate failed: the server offers no EXTERNAL login, only "
                          "PLAIN, SCRAM-SHA-256")
        << QByteArray();
    QTest::newRow("capability refused")
        << Plain << QByteArrayList{":srv CAP * LS :sasl", ":srv CAP * NAK :sasl"}
        << QByteArray("CAP REQ :sasl\r\nCAP END\r\n")
        << failedPlain + QStringLiteral("the server refused the login capability (sasl)") << QByteArray();
    QTest::newRow("server without CAP")
        << Plain << QByteArrayList{":srv 421 * CAP :Unknown command"} << QByteArray()
        << failedPlain + QStringLiteral("the server does not know CAP, so it takes no login") << QByteArray();
}

void TestAccountLogin::conversations()
{
    QFETCH(AccountLogin::Credentials, credentials);
    QFETCH(QByteArrayList, server);
    QFETCH(QByteArray, sent);
    QFETCH(QString, failure);
    QFETCH(QByteArray, account);

    Recorder r;
    QCOMPARE(r.login.begin(credentials), QByteArray("CAP LS 302\r\n"));
    for (const QByteArray &line : server)
        QVERIFY2(r.login.handleLine(line), line.constData());
    QCOMPARE(r.sent, sent);
    QCOMPARE(r.failure(), failure);
    QCOMPARE(r.failed.size(), failure.isEmpty() ? 0 : 1);
    QCOMPARE(r.login.account(), account);
    QCOMPARE(r.loggedIn.size(), account.isEmpty() ? 0 : 1);
    QVERIFY(!r.login.isActive());
    // Done, the channel's talk is none of its business.
    QVERIFY(!r.login.handleLine(":nick!u@h PRIVMSG #c :AUTHENTICATE +"));
    QVERIFY(!r.login.handleLine("AUTHENTICATE +"));
    QCOMPARE(r.sent, sent);
}

void TestAccountLogin::longCredentialsGoInPieces_data()
{
    QTest::addColumn<int>("passwordBytes");
    QTest::addColumn<int>("pieces"); // AUTHENTICATE lines after AUTHENTICATE PLAIN
    // "tvbot\0tvbot\0" is 12 bytes; base64 makes 4 of every 3.
    QTest::newRow("one short piece") << 30 << 1;
    QTest::newRow("exactly 400 bytes of base64, then +") << 288 << 2;
    QTest::newRow("two pieces") << 400 << 2;
    QTest::newRow("exactly 800, then +") << 588 << 3;
}

void TestAccountLogin::longCredentialsGoInPieces()
{
    QFETCH(int, passwordBytes);
    QFETCH(int, pieces);
    QByteArray password(passwordBytes, '\0');
    for (int i = 0; i < passwordBytes; ++i)
        password[i] = char(1 + i % 255); // every byte but NUL
    Recorder r;
    r.login.begin({LoginMechanism::Plain, "tvbot", password});
    for (const char *line : {":srv CAP * LS :sasl", ":srv CAP * ACK :sasl", "AUTHENTICATE +"})
        r.login.handleLine(line);
    QVERIFY(r.sent.endsWith("\r\n"));
    QByteArrayList lines = r.sent.chopped(2).split('\n');
    for (QByteArray &line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
    }
    QCOMPARE(r.sent.count("\r\n"), r.sent.count('\n')); // every line ends with CR LF
    QCOMPARE(lines.takeFirst(), QByteArray("CAP REQ :sasl"));
    QCOMPARE(lines.takeFirst(), QByteArray("AUTHENTICATE PLAIN"));
    QCOMPARE(lines.size(), pieces);
    QByteArray base64;
    for (const QByteArray &line : lines) {
        QVERIFY(line.startsWith("AUTHENTICATE "));
        QVERIFY(line.size() - 13 <= AccountLogin::ChunkBytes);
        if (line != "AUTHENTICATE +")
            base64 += line.mid(13);
    }
    QVERIFY(lines.constLast().size() - 13 < AccountLogin::ChunkBytes); // the server knows it has all
    QCOMPARE(QByteArray::fromBase64(base64), QByteArray("tvbot") + '\0' + "tvbot" + '\0' + password);
}

void TestAccountLogin::silentServerTimesOut_data()
{
    QTest::addColumn<QByteArrayList>("server");
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QString>("failure");
    QTest::newRow("no reply to CAP LS") << QByteArrayList() << QByteArray("CAP END\r\n")
                                        << QStringLiteral("the server did not answer CAP LS within 0.1 s");
    QTest::newRow("no ACK") << QByteArrayList{":srv CAP * LS :sasl"} << QByteArray("CAP REQ :sasl\r\nCAP END\r\n")
                            << QStringLiteral("the server did not answer within 0.2 s (are its services down?)");
    // Services down: the server relays AUTHENTICATE to nobody. The abort
    // keeps a late answer from logging the bot in after all.
    QTest::newRow("no outcome")
        << QByteArrayList{":srv CAP * LS :sasl", ":srv CAP * ACK :sasl", "AUTHENTICATE +"}
        << QByteArray("CAP REQ :sasl\r\nAUTHENTICATE PLAIN\r\nAUTHENTICATE " + PlainPayload
                      + "\r\nAUTHENTICATE *\r\nCAP END\r\n")
        << QStringLiteral("the server did not answer within 0.2 s (are its services down?)");
}

void TestAccountLogin::silentServerTimesOut()
{
    QFETCH(QByteArrayList, server);
    QFETCH(QByteArray, sent);
    QFETCH(QString, failure);
    Recorder r;
    r.login.setIntervals({100, 200});
    r.login.begin(Plain);
    for (const QByteArray &line : server)
        r.login.handleLine(line);
    QVERIFY(r.failed.wait(5'000));
    QCOMPARE(r.failure(), QStringLiteral("The login to the account \"tvbot\" failed: ") + failure);
    QCOMPARE(r.sent, sent);
    QVERIFY(!r.failure().contains(QLatin1StringView("s3cret")));
    QVERIFY(!r.login.isActive());
}

void TestAccountLogin::endlessCapListEnds()
{
    // "More to come" forever: the list is taken as it stands once it is long enough.
    Recorder r;
    r.login.begin(Plain);
    const QByteArray line = ":srv CAP * LS * :" + QByteArray(1000, 'x');
    int lines = 0;
    while (r.sent.isEmpty() && lines < 100) {
        r.login.handleLine(line);
        ++lines;
    }
    QCOMPARE(r.sent, QByteArray("CAP END\r\n"));
    QCOMPARE(lines, AccountLogin::MaxListBytes / 1001 + 1);
    QCOMPARE(r.failure(), QStringLiteral("The login to the account \"tvbot\" failed: the server offers no login (no "
                                         "sasl capability)"));
}

void TestAccountLogin::registeredWithoutLogin()
{
    // A server that ignores CAP registers the bot at once.
    Recorder r;
    r.login.begin(Plain);
    r.login.registered();
    QCOMPARE(r.failure(), QStringLiteral("The login to the account \"tvbot\" failed: the server let the bot in without one"));
    QCOMPARE(r.sent, QByteArray());
    r.login.registered();
    QCOMPARE(r.failed.size(), 1);
}

void TestAccountLogin::stoppedSaysNothing()
{
    Recorder r;
    r.login.setIntervals({50, 50});
    r.login.begin(Plain);
    r.login.handleLine(":srv CAP * LS :sasl");
    r.login.stop();
    QTest::qWait(200);
    QCOMPARE(r.failed.size(), 0);
    QCOMPARE(r.sent, QByteArray("CAP REQ :sasl\r\n"));
    QVERIFY(!r.login.handleLine(":srv CAP * ACK :sasl"));
}

QTEST_GUILESS_MAIN(TestAccountLogin)
#include "tst_accountlogin.moc"
