// SPDX-License-Identifier: GPL-3.0-or-later
#include "bot/AccountLogin.h"
#include "common/AppError.h"
#include "tests/support/NothingMore.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

// The CAP and SASL negotiation fed the server's lines by hand: what it sends
// in answer, when it gives up, and that every way through ends with CAP END
// (or, on a server without CAP, sends nothing more) so registration goes on.
// Its lines go through a queue of the test's own that writes them at once or
// holds them until the test lets them go, as the paced queue does.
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
    void waitStartsWhenLinesAreWritten();
    void abortGoesAheadOfTheQueue();
    void endedLoginTakesBackItsLines_data();
    void endedLoginTakesBackItsLines();
    void lateResults_data();
    void lateResults();
    void utf8Credentials();
    void passwordFor_data();
    void passwordFor();
    void scramConversations_data();
    void scramConversations();
    void scramServerMessageInPieces();
    void scramServerMessageTooLong();
};

namespace {
const AccountLogin::Credentials Plain{LoginMechanism::Plain, "tvbot", "s3cret"};
const AccountLogin::Credentials External{LoginMechanism::External, "", ""};
const QByteArray PlainPayload = QByteArray("tvbot\0tvbot\0s3cret", 18).toBase64();
// The exchange of RFC 7677, section 3, as the SASL wire carries it.
const AccountLogin::Credentials Scram{LoginMechanism::ScramSha256, "user", "pencil"};
const QByteArray ScramNonce = "rOprNGfwEbeRWgbNEkqO";
const QByteArray ScramClientFirst = QByteArray("n,,n=user,r=rOprNGfwEbeRWgbNEkqO").toBase64();
const QByteArray ScramServerFirst =
    QByteArray("r=rOprNGfwEbeRWgbNEkqO%hvYDpWUa2RaTCAfuxFIlj)hNlF$k0,s=W22ZaJ0SNY7soEsUEjb6gQ==,i=4096").toBase64();
const QByteArray ScramClientFinal = QByteArray("c=biws,r=rOprNGfwEbeRWgbNEkqO%hvYDpWUa2RaTCAfuxFIlj)hNlF$k0,"
                                               "p=dHzbZapWIk4jUhN+Ute9ytag9zjfMHgsqmmiz7AndVQ=")
                                        .toBase64();
const QByteArray ScramServerFinal = QByteArray("v=6rriTRBi23WpRR/wtup+mMhUZUn/dB5nLTJRsjl95G4=").toBase64();

// What the session's queue does with the login's lines, by hand: numbered as
// they come, written at once unless held, taken back on request.
struct Recorder
{
    struct Waiting
    {
        QByteArray line;
        qint64 number;
    };

    QByteArray sent; // what reached the server, in order
    QList<Waiting> waiting; // queued and not written yet
    QByteArrayList withdrawn;
    qint64 numbered = 0;
    bool holding = false;
    AccountLogin login{{[this](const QByteArray &lines) { return queue(lines); },
                        [this](const QByteArray &line) { sent += line; },
                        [this](const AccountLogin::Queued &lines) { withdraw(lines); }}};
    QSignalSpy failed{&login, &AccountLogin::failed};
    QSignalSpy loggedIn{&login, &AccountLogin::loggedIn};
    QSignalSpy loggedOut{&login, &AccountLogin::loggedOut};

    QString failure() const { return failed.isEmpty() ? QString() : failed.first().first().toString(); }

    // Lines of the session's own, queued behind the login's.
    void queueOther(const QByteArray &line) { queue(line); }

    // The first count lines waiting leave, and the login hears of it.
    void write(qsizetype count)
    {
        for (; count > 0 && !waiting.isEmpty(); --count)
            sent += waiting.takeFirst().line;
        login.linesWritten(waiting.isEmpty() ? numbered : waiting.first().number - 1);
    }

    // The server offers sasl and asks for the credentials, each of the login's
    // lines written before the answer to it comes: the credentials now wait.
    void askedForCredentials()
    {
        login.handleLine(":srv CAP * LS :sasl");
        write(1);
        login.handleLine(":srv CAP * ACK :sasl");
        write(1);
        login.handleLine("AUTHENTICATE +");
    }

    QByteArray waitingText() const
    {
        QByteArray text;
        for (const Waiting &w : waiting)
            text += w.line;
        return text;
    }

private:
    AccountLogin::Queued queue(const QByteArray &lines)
    {
        const qint64 first = numbered + 1;
        for (qsizetype at = 0; at < lines.size();) {
            const qsizetype end = lines.indexOf('\n', at) + 1;
            waiting += {lines.mid(at, end - at), ++numbered};
            at = end;
        }
        if (!holding)
            write(waiting.size());
        return {first, numbered};
    }

    void withdraw(const AccountLogin::Queued &lines)
    {
        for (qsizetype i = 0; i < waiting.size();) {
            if (waiting[i].number >= lines.first && waiting[i].number <= lines.last)
                withdrawn += waiting.takeAt(i).line;
            else
                ++i;
        }
    }
};

// The lines of a text without their line ends; false when a line does not
// end with CR LF or holds another CR.
bool CrLfLines(const QByteArray &text, QByteArrayList *lines)
{
    *lines = text.split('\n');
    if (lines->takeLast() != QByteArray())
        return false;
    for (QByteArray &line : *lines) {
        if (!line.endsWith('\r') || line.count('\r') != 1)
            return false;
        line.chop(1);
    }
    return true;
}

// "AUTHENTICATE PLAIN", the server's "+", and the credentials in answer.
void ReachCredentials(Recorder &r)
{
    for (const char *line : {":srv CAP * LS :sasl", ":srv CAP * ACK :sasl", "AUTHENTICATE +"})
        r.login.handleLine(line);
}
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
    QTest::newRow("scram not offered")
        << Scram << QByteArrayList{":srv CAP * LS :sasl=PLAIN,EXTERNAL"} << QByteArray("CAP END\r\n")
        << QStringLiteral("The login to the account \"user\" failed: the server offers no SCRAM-SHA-256 login, only "
                          "PLAIN, EXTERNAL")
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
    ReachCredentials(r);
    QByteArrayList lines;
    QVERIFY(CrLfLines(r.sent, &lines));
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
    QVERIFY(NothingMore([&] { return !r.failed.isEmpty() || r.sent != "CAP REQ :sasl\r\n"; }, 200));
    QCOMPARE(r.failed.size(), 0);
    QCOMPARE(r.sent, QByteArray("CAP REQ :sasl\r\n"));
    QVERIFY(!r.login.handleLine(":srv CAP * ACK :sasl"));
}

// Under the strict pace long credentials wait for their turn far longer than
// the server needs to answer: the wait for the server starts only once the
// login's last line has been written.
void TestAccountLogin::waitStartsWhenLinesAreWritten()
{
    Recorder r;
    r.holding = true;
    r.login.setIntervals({100, 200});
    QCOMPARE(r.login.begin(Plain), QByteArray("CAP LS 302\r\n"));
    r.login.handleLine(":srv CAP * LS :sasl");
    QCOMPARE(r.waitingText(), QByteArray("CAP REQ :sasl\r\n"));
    // Held four times as long as the server is given: no time out, as the server has nothing to answer yet.
    QVERIFY(!r.failed.wait(800));
    QVERIFY(r.login.isActive());
    QElapsedTimer sinceWritten;
    sinceWritten.start();
    r.write(1);
    QCOMPARE(r.sent, QByteArray("CAP REQ :sasl\r\n"));
    QVERIFY(r.failed.wait(5'000));
    // From the write on (a coarse timer may fire a little early).
    QVERIFY2(sinceWritten.elapsed() >= 150, QByteArray::number(sinceWritten.elapsed()).constData());
    QCOMPARE(r.failure(), QStringLiteral("The login to the account \"tvbot\" failed: the server did not answer within "
                                         "0.2 s (are its services down?)"));

    // Each step again: an answer that comes starts no wait while the next lines are held.
    Recorder p;
    p.holding = true;
    p.login.setIntervals({100, 200});
    p.login.begin({LoginMechanism::Plain, "tvbot", QByteArray(900, 'x')});
    p.askedForCredentials();
    QCOMPARE(p.waiting.size(), 4); // 1216 bytes of base64: three pieces and a last short one
    p.write(3);
    QVERIFY(!p.failed.wait(800));
    p.write(1);
    p.login.handleLine(":srv 900 * tvbot!u@h tvbot :You are now logged in as tvbot");
    p.login.handleLine(":srv 903 * :SASL authentication successful");
    QCOMPARE(p.failed.size(), 0);
    QCOMPARE(p.login.account(), QByteArray("tvbot"));
    QCOMPARE(p.waitingText(), QByteArray("CAP END\r\n"));
}

// Silence after the credentials: the abort is written at once, ahead of
// the lines that wait; CAP END takes its turn behind them.
void TestAccountLogin::abortGoesAheadOfTheQueue()
{
    Recorder r;
    r.holding = true;
    r.login.setIntervals({100, 200});
    r.login.begin(Plain);
    r.askedForCredentials();
    r.write(1);
    r.queueOther("NICK TvBot_\r\n"); // a line of the session's, waiting its turn
    QVERIFY(r.failed.wait(5'000));
    QCOMPARE(r.sent, "CAP REQ :sasl\r\nAUTHENTICATE PLAIN\r\nAUTHENTICATE " + PlainPayload + "\r\nAUTHENTICATE *\r\n");
    QCOMPARE(r.waitingText(), QByteArray("NICK TvBot_\r\nCAP END\r\n"));
    QCOMPARE(r.withdrawn, QByteArrayList());
}

void TestAccountLogin::endedLoginTakesBackItsLines_data()
{
    QTest::addColumn<QByteArray>("end"); // a server line; empty: registered()
    QTest::addColumn<QByteArray>("waiting"); // what still waits after it
    QTest::addColumn<int>("failures");
    QTest::newRow("refused halfway") << QByteArray(":srv 904 * :SASL authentication failed") << QByteArray("CAP END\r\n")
                                     << 1;
    QTest::newRow("too long") << QByteArray(":srv 905 * :SASL message too long") << QByteArray("CAP END\r\n") << 1;
    QTest::newRow("registered meanwhile") << QByteArray() << QByteArray() << 1;
    QTest::newRow("succeeded early") << QByteArray(":srv 903 * :SASL authentication successful")
                                     << QByteArray("CAP END\r\n") << 0;
}

// A login that ends while its credentials still wait takes them back: they
// would cost the registration's pace and mean nothing after CAP END.
void TestAccountLogin::endedLoginTakesBackItsLines()
{
    QFETCH(QByteArray, end);
    QFETCH(QByteArray, waiting);
    QFETCH(int, failures);
    Recorder r;
    r.holding = true;
    r.login.begin({LoginMechanism::Plain, "tvbot", QByteArray(900, 'x')});
    r.askedForCredentials();
    r.write(1);
    const QByteArray rest = r.waitingText();
    QCOMPARE(r.waiting.size(), 3);
    if (end.isEmpty())
        r.login.registered();
    else
        QVERIFY(r.login.handleLine(end));
    QCOMPARE(r.withdrawn.join(), rest);
    QCOMPARE(r.waitingText(), waiting);
    QCOMPARE(r.failed.size(), failures);
    QVERIFY(!r.login.isActive());
}

void TestAccountLogin::lateResults_data()
{
    QTest::addColumn<QByteArrayList>("server"); // to the outcome; "timeout" waits for the time out
    QTest::addColumn<QByteArray>("late");
    QTest::addColumn<QByteArray>("account"); // held after the late line
    QTest::addColumn<int>("logins"); // loggedIn() signals in all
    QTest::addColumn<int>("logouts"); // loggedOut() signals in all

    const QByteArrayList toCredentials{":srv CAP * LS :sasl", ":srv CAP * ACK :sasl", "AUTHENTICATE +"};
    const QByteArray late900 = ":srv 900 * tvbot!u@h tvbot :You are now logged in as tvbot";
    // Gave up: whatever the server says about the login now, the bot holds no
    // account, as its report says.
    QTest::newRow("900 after the abort") << toCredentials + QByteArrayList{"timeout"} << late900 << QByteArray() << 0 << 0;
    QTest::newRow("903 after the abort")
        << toCredentials + QByteArrayList{"timeout"} << QByteArray(":srv 903 * :SASL authentication successful")
        << QByteArray() << 0 << 0;
    QTest::newRow("906 answers the abort")
        << toCredentials + QByteArrayList{"timeout"} << QByteArray(":srv 906 * :SASL authentication aborted")
        << QByteArray() << 0 << 0;
    QTest::newRow("900 after a refusal") << toCredentials + QByteArrayList{":srv 904 * :SASL authentication failed"}
                                         << late900 << QByteArray() << 0 << 0;
    // A 900 that no 903 followed: the account is given up with the login.
    QTest::newRow("903 after a 900 and a refusal")
        << toCredentials + QByteArrayList{late900, ":srv 904 * :SASL authentication failed"}
        << QByteArray(":srv 903 * :SASL authentication successful") << QByteArray() << 1 << 1;
    QTest::newRow("900 after a 900 and the time out")
        << toCredentials + QByteArrayList{late900, "timeout"} << late900 << QByteArray() << 1 << 1;
    QTest::newRow("900 after no ACK") << QByteArrayList{":srv CAP * LS :sasl", "timeout"} << late900 << QByteArray()
                                      << 0 << 0;
    // Logged in: a later 900 names the account the server now holds.
    QTest::newRow("900 after success")
        << toCredentials + QByteArrayList{":srv 903 * :SASL authentication successful"}
        << QByteArray(":srv 900 * tvbot!u@h tvbot2 :You are now logged in as tvbot2") << QByteArray("tvbot2") << 1 << 0;
}

void TestAccountLogin::lateResults()
{
    QFETCH(QByteArrayList, server);
    QFETCH(QByteArray, late);
    QFETCH(QByteArray, account);
    QFETCH(int, logins);
    QFETCH(int, logouts);
    Recorder r;
    r.login.setIntervals({100, 100});
    r.login.begin(Plain);
    for (const QByteArray &line : server) {
        if (line == "timeout")
            QVERIFY(r.failed.wait(5'000));
        else
            r.login.handleLine(line);
    }
    QVERIFY(!r.login.isActive());
    const qsizetype failures = r.failed.size();
    const QByteArray sent = r.sent;
    QVERIFY(r.login.handleLine(late)); // the login's, so no one else acts on it
    QCOMPARE(r.login.account(), account);
    QCOMPARE(r.loggedIn.size(), logins);
    QCOMPARE(r.loggedOut.size(), logouts);
    QCOMPARE(r.failed.size(), failures); // no second report
    QCOMPARE(r.sent, sent); // nothing in answer
}

// SASL PLAIN carries UTF-8 (RFC 4616): the bytes the session hands over go
// into the payload as they are.
void TestAccountLogin::utf8Credentials()
{
    const QByteArray account = QStringLiteral(u"Tervé").toUtf8();
    const QByteArray password = QStringLiteral(u"straße 5 €").toUtf8();
    Recorder r;
    r.login.begin({LoginMechanism::Plain, account, password});
    ReachCredentials(r);
    QByteArrayList lines;
    QVERIFY(CrLfLines(r.sent, &lines));
    QCOMPARE(lines.size(), 3);
    QCOMPARE(QByteArray::fromBase64(lines[2].mid(13)),
             QByteArray("Terv\xC3\xA9\0Terv\xC3\xA9\0stra\xC3\x9F" "e 5 \xE2\x82\xAC", 27));
    r.login.handleLine(":srv 904 * :SASL authentication failed");
    QCOMPARE(r.failure(), QStringLiteral(u"The login to the account \"Tervé\" failed: SASL authentication failed"));
}

// The password an attempt logs in with: the kept one, else the source's,
// none needed but for PLAIN; and never over a connection in the clear.
void TestAccountLogin::passwordFor_data()
{
    QTest::addColumn<int>("mechanism");
    QTest::addColumn<bool>("tls");
    QTest::addColumn<QByteArray>("kept");
    QTest::addColumn<QByteArray>("source"); // "-": no source
    QTest::addColumn<QByteArray>("expected"); // "!": refused
    const int plain = int(LoginMechanism::Plain);
    QTest::newRow("kept") << plain << true << QByteArray("old") << QByteArray("new") << QByteArray("old");
    QTest::newRow("asked") << plain << true << QByteArray() << QByteArray("new") << QByteArray("new");
    QTest::newRow("none given") << plain << true << QByteArray() << QByteArray() << QByteArray("!");
    QTest::newRow("no source") << plain << true << QByteArray() << QByteArray("-") << QByteArray("!");
    QTest::newRow("in the clear") << plain << false << QByteArray("old") << QByteArray("new") << QByteArray("!");
    const int scram = int(LoginMechanism::ScramSha256);
    QTest::newRow("scram asked") << scram << true << QByteArray() << QByteArray("new") << QByteArray("new");
    QTest::newRow("scram none given") << scram << true << QByteArray() << QByteArray() << QByteArray("!");
    QTest::newRow("scram in the clear") << scram << false << QByteArray() << QByteArray("new") << QByteArray("!");
    QTest::newRow("no login needs none") << int(LoginMechanism::None) << false << QByteArray() << QByteArray()
                                         << QByteArray();
}

void TestAccountLogin::passwordFor()
{
    QFETCH(int, mechanism);
    QFETCH(bool, tls);
    QFETCH(QByteArray, kept);
    QFETCH(QByteArray, source);
    QFETCH(QByteArray, expected);
    ConnectionSettings settings;
    settings.Mechanism = LoginMechanism(mechanism);
    settings.Account = "tvbot";
    std::function<QByteArray()> ask;
    if (source != "-")
        ask = [source] { return source; };
    try {
        QCOMPARE(AccountLogin::PasswordFor(settings, tls, kept, ask), expected);
    } catch (const AppError &e) {
        QCOMPARE(QByteArray("!"), expected);
        QVERIFY(!e.message().contains(u"old") && !e.message().contains(u"new")); // never the secret
    }
}

// SCRAM-SHA-256 with the server's side scripted: the exchange byte for byte,
// and every way a server can fail to prove itself ends in the abort, CAP END
// and a failure that says so, with no account taken.
void TestAccountLogin::scramConversations_data()
{
    QTest::addColumn<QByteArrayList>("server"); // after CAP LS, CAP ACK and AUTHENTICATE SCRAM-SHA-256
    QTest::addColumn<QByteArray>("sent"); // everything after AUTHENTICATE SCRAM-SHA-256
    QTest::addColumn<QString>("failure"); // empty: the login worked
    QTest::addColumn<QByteArray>("account");

    const QByteArray first = "AUTHENTICATE " + ScramClientFirst + "\r\n";
    const QByteArray final = "AUTHENTICATE " + ScramClientFinal + "\r\n";
    const QByteArray aborted = "AUTHENTICATE *\r\nCAP END\r\n";
    const QByteArray success = ":srv 900 * user!u@h user :You are now logged in as user";
    const QByteArray done = ":srv 903 * :SASL authentication successful";
    const QString failed = QStringLiteral("The login to the account \"user\" failed: ");
    const QString unproven =
        failed + QStringLiteral("the server said the login succeeded without proving that it knows the password");

    QTest::newRow("RFC 7677 exchange")
        << QByteArrayList{"AUTHENTICATE +", "AUTHENTICATE " + ScramServerFirst, "AUTHENTICATE " + ScramServerFinal,
                          success, done}
        << first + final + "AUTHENTICATE +\r\nCAP END\r\n" << QString() << QByteArray("user");
    QTest::newRow("success faked after the proof")
        << QByteArrayList{"AUTHENTICATE +", "AUTHENTICATE " + ScramServerFirst, success, done} << first + final + aborted
        << unproven << QByteArray();
    QTest::newRow("success faked at once")
        << QByteArrayList{success, done} << aborted << unproven << QByteArray();
    QTest::newRow("wrong signature")
        << QByteArrayList{"AUTHENTICATE +", "AUTHENTICATE " + ScramServerFirst,
                          "AUTHENTICATE " + QByteArray("v=6rriURBi23WpRR/wtup+mMhUZUn/dB5nLTJRsjl95G4=").toBase64(),
                          success, done}
        << first + final + aborted
        << failed + QStringLiteral("the server's signature is wrong, so it does not know the password") << QByteArray();
    QTest::newRow("no v=")
        << QByteArrayList{"AUTHENTICATE +", "AUTHENTICATE " + ScramServerFirst, "AUTHENTICATE +", success, done}
        << first + final + aborted
        << failed + QStringLiteral("the server did not sign its answer (no v=), so it may not know the password")
        << QByteArray();
    QTest::newRow("server error e=")
        << QByteArrayList{"AUTHENTICATE +", "AUTHENTICATE " + ScramServerFirst,
                          "AUTHENTICATE " + QByteArray("e=invalid-proof").toBase64(),
                          ":srv 904 * :SASL authentication failed"}
        << first + final + aborted << failed + QStringLiteral("the server says \"invalid-proof\"") << QByteArray();
    QTest::newRow("challenge of another nonce")
        << QByteArrayList{"AUTHENTICATE +", "AUTHENTICATE " + QByteArray("r=other,s=W22ZaJ0SNY7soEsUEjb6gQ==,i=4096").toBase64()}
        << first + aborted << failed + QStringLiteral("the server's SCRAM challenge does not continue the bot's nonce")
        << QByteArray();
    QTest::newRow("challenge not base64")
        << QByteArrayList{"AUTHENTICATE +", "AUTHENTICATE r=*"} << first + aborted
        << failed + QStringLiteral("the server's SASL message is not base64") << QByteArray();
    QTest::newRow("refused after the proof")
        << QByteArrayList{"AUTHENTICATE +", "AUTHENTICATE " + ScramServerFirst, ":srv 904 * :SASL authentication failed"}
        << first + final + "CAP END\r\n" << failed + QStringLiteral("SASL authentication failed") << QByteArray();
}

void TestAccountLogin::scramConversations()
{
    QFETCH(QByteArrayList, server);
    QFETCH(QByteArray, sent);
    QFETCH(QString, failure);
    QFETCH(QByteArray, account);

    Recorder r;
    r.login.setScramNonce(ScramNonce);
    r.login.begin(Scram);
    for (const char *line : {":srv CAP * LS :sasl=PLAIN,SCRAM-SHA-256", ":srv CAP * ACK :sasl"})
        r.login.handleLine(line);
    QCOMPARE(r.sent, QByteArray("CAP REQ :sasl\r\nAUTHENTICATE SCRAM-SHA-256\r\n"));
    r.sent.clear();
    for (const QByteArray &line : server)
        QVERIFY2(r.login.handleLine(line), line.constData());
    QCOMPARE(r.sent, sent);
    QCOMPARE(r.failure(), failure);
    QCOMPARE(r.failed.size(), failure.isEmpty() ? 0 : 1);
    QCOMPARE(r.login.account(), account);
    QCOMPARE(r.loggedIn.size(), account.isEmpty() ? 0 : 1);
    QVERIFY(!r.login.isActive());
    QVERIFY(!r.sent.contains(QByteArray("pencil").toBase64()));
}

// The server's message in pieces of 400 bytes of base64, the last of exactly
// that length followed by "+": the bot answers the whole of it, once.
void TestAccountLogin::scramServerMessageInPieces()
{
    const QByteArray serverFirst = "r=rOprNGfwEbeRWgbNEkqO%hvYDpWUa2RaTCAfuxFIlj)hNlF$k0,s=W22ZaJ0SNY7soEsUEjb6gQ==,i=4096,x="
        + QByteArray(600 - 89, 'e');
    const QByteArray base64 = serverFirst.toBase64();
    QCOMPARE(base64.size(), 800);
    ScramSha256 expected(Scram.account, Scram.password, ScramNonce);
    const QByteArray final = expected.clientFinal(serverFirst).toBase64();
    QVERIFY(!final.isEmpty());

    Recorder r;
    r.login.setScramNonce(ScramNonce);
    r.login.begin(Scram);
    for (const char *line : {":srv CAP * LS :sasl", ":srv CAP * ACK :sasl", "AUTHENTICATE +"})
        r.login.handleLine(line);
    const QByteArray before = r.sent;
    r.login.handleLine("AUTHENTICATE " + base64.first(400));
    r.login.handleLine("AUTHENTICATE " + base64.sliced(400));
    QCOMPARE(r.sent, before); // not all of it yet
    r.login.handleLine("AUTHENTICATE +");
    QCOMPARE(r.sent, before + "AUTHENTICATE " + final + "\r\n");
    QCOMPARE(r.failure(), QString());
    QVERIFY(r.login.isActive());
}

void TestAccountLogin::scramServerMessageTooLong()
{
    Recorder r;
    r.login.setScramNonce(ScramNonce);
    r.login.begin(Scram);
    for (const char *line : {":srv CAP * LS :sasl", ":srv CAP * ACK :sasl", "AUTHENTICATE +"})
        r.login.handleLine(line);
    r.sent.clear();
    const QByteArray piece = "AUTHENTICATE " + QByteArray(AccountLogin::ChunkBytes, 'A');
    for (int i = 0; i < 100 && r.login.isActive(); ++i)
        r.login.handleLine(piece);
    QVERIFY(!r.login.isActive());
    QCOMPARE(r.sent, QByteArray("AUTHENTICATE *\r\nCAP END\r\n"));
    QCOMPARE(r.failure(), QStringLiteral("The login to the account \"user\" failed: the server's SASL message is longer "
                                         "than 8192 bytes"));
}

QTEST_GUILESS_MAIN(TestAccountLogin)
#include "tst_accountlogin.moc"
