// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/HeadlessProcess.h"
#include "tests/support/LoginLines.h"
#include "tests/support/ProfileBytes.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TestCa.h"

#include <QCryptographicHash>
#include <QFile>
#include <QMessageAuthenticationCode>
#include <QPasswordDigestor>
#include <QTemporaryDir>
#include <QTest>

// The real program without a window, as the system unit runs it: its
// password from the service manager's credential, a SCRAM-SHA-256 login to
// a scripted TLS server whose self-signed certificate the profile pins. The
// server's side of SCRAM is the test's own: it checks the bot's proof
// against the password and signs its answer. The password is in no line the
// program writes, in no argument and in no variable of it; with another pin
// the program refuses the server before a line is sent.
class TestHeadlessScram : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void pinnedScramLogin();
    void otherPinRefused();

private:
    // The profile "home" on this server, with this pin, and the credential.
    bool startBot(HeadlessProcess &bot, const ScriptedServer &server, const QByteArray &pin);

    TestCa m_ca{QStringLiteral("Tervalon headless SCRAM CA")};
    QTemporaryDir m_credentials;
};

namespace {
const QByteArray Password = "unit:h\xC3\xB6rse+battery";
const QByteArray Nick = "TvScram";

QByteArray Fingerprint(const QSslCertificate &certificate)
{
    return certificate.digest(QCryptographicHash::Sha256).toHex();
}

QByteArray Hmac(const QByteArray &key, const QByteArray &message)
{
    return QMessageAuthenticationCode::hash(message, key, QCryptographicHash::Sha256);
}

// The payload of the last AUTHENTICATE line received, decoded; empty until one ends.
QByteArray LastAuthenticate(const QByteArray &received)
{
    const qsizetype at = received.lastIndexOf("AUTHENTICATE ");
    if (at < 0 || !received.endsWith("\r\n"))
        return {};
    return QByteArray::fromBase64(received.mid(at + 13).trimmed());
}
} // namespace

void TestHeadlessScram::initTestCase()
{
    QVERIFY2(!HeadlessProcess::program().isEmpty(), "TERVALON_PROGRAM names no program");
    QVERIFY2(m_ca.create(), qPrintable(m_ca.errorString()));
    QVERIFY2(m_ca.selfSign(QStringLiteral("self"), {QStringLiteral("DNS:irc.example")}), qPrintable(m_ca.errorString()));
    QVERIFY2(m_ca.selfSign(QStringLiteral("other"), {QStringLiteral("DNS:irc.example")}), qPrintable(m_ca.errorString()));
    QVERIFY(m_credentials.isValid());
    QVERIFY(WriteBytes(m_credentials.filePath(QStringLiteral("password")), Password + '\n'));
}

bool TestHeadlessScram::startBot(HeadlessProcess &bot, const ScriptedServer &server, const QByteArray &pin)
{
    if (!bot.addProfile(Record("home", "ircs://127.0.0.1", server.port(), Nick, "#scram"), "home",
                        "[Connection]\nPaceOutput=false\nReconnect=false\nCertificatePin=" + pin
                            + "\n[Login]\nMechanism=SCRAM-SHA-256\nAccount=tvbot\nRequired=true\n"))
        return false;
    QProcessEnvironment env = HeadlessProcess::cleanEnvironment();
    env.insert(QStringLiteral("CREDENTIALS_DIRECTORY"), m_credentials.path());
    return bot.start("home", {QStringLiteral("--ident-port"), QStringLiteral("0")}, env);
}

void TestHeadlessScram::pinnedScramLogin()
{
    ScriptedServer server(m_ca.serverConfiguration(QStringLiteral("self")));
    HeadlessProcess bot;
    QVERIFY(startBot(bot, server, Fingerprint(m_ca.certificate(QStringLiteral("self"))).toUpper()));
    const auto receivedEnds = [&](const QByteArray &end) {
        return QTest::qWaitFor([&] { return server.received().endsWith(end); }, 10'000);
    };
    QVERIFY2(server.waitForConnection(10'000), qPrintable(bot.lines().join(u'\n')));
    QVERIFY(receivedEnds(LoginLines(Nick)));
    server.write(":srv CAP * LS :sasl=PLAIN,SCRAM-SHA-256\r\n");
    QVERIFY(receivedEnds("CAP REQ :sasl\r\n"));
    server.write(":srv CAP " + Nick + " ACK :sasl\r\n");
    QVERIFY(receivedEnds("AUTHENTICATE SCRAM-SHA-256\r\n"));
    server.write("AUTHENTICATE +\r\n");

    // The client's first message: the account and its nonce.
    QVERIFY(QTest::qWaitFor([&] { return LastAuthenticate(server.received()).startsWith("n,,"); }, 10'000));
    const QByteArray clientFirst = LastAuthenticate(server.received());
    QVERIFY2(clientFirst.startsWith("n,,n=tvbot,r="), clientFirst.constData());
    const QByteArray nonce = clientFirst.mid(13) + "3rfcNHYJY1ZVvWVs7j";
    const QByteArray salt = "tervalon salt 16";
    const QByteArray serverFirst = "r=" + nonce + ",s=" + salt.toBase64() + ",i=4096";
    server.write("AUTHENTICATE " + serverFirst.toBase64() + "\r\n");

    // The proof, checked as services check it: it recovers the client key
    // whose hash they store.
    QVERIFY(QTest::qWaitFor([&] { return LastAuthenticate(server.received()).startsWith("c=biws,"); }, 10'000));
    const QByteArray clientFinal = LastAuthenticate(server.received());
    const QByteArray withoutProof = "c=biws,r=" + nonce;
    QVERIFY2(clientFinal.startsWith(withoutProof + ",p="), clientFinal.constData());
    const QByteArray proof = QByteArray::fromBase64(clientFinal.mid(withoutProof.size() + 3));
    const QByteArray salted = QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, Password, salt, 4096, 32);
    const QByteArray storedKey = QCryptographicHash::hash(Hmac(salted, "Client Key"), QCryptographicHash::Sha256);
    const QByteArray authMessage = clientFirst.mid(3) + ',' + serverFirst + ',' + withoutProof;
    const QByteArray signature = Hmac(storedKey, authMessage);
    QCOMPARE(proof.size(), signature.size());
    QByteArray clientKey(proof.size(), '\0');
    for (qsizetype i = 0; i < proof.size(); ++i)
        clientKey[i] = char(proof[i] ^ signature[i]);
    QCOMPARE(QCryptographicHash::hash(clientKey, QCryptographicHash::Sha256), storedKey);

    const QByteArray serverFinal = "v=" + Hmac(Hmac(salted, "Server Key"), authMessage).toBase64();
    server.write("AUTHENTICATE " + serverFinal.toBase64() + "\r\n");
    QVERIFY(receivedEnds("AUTHENTICATE +\r\n"));
    server.write(":srv 900 " + Nick + " " + Nick + "!u@h tvbot :You are now logged in as tvbot\r\n:srv 903 " + Nick
                 + " :SASL authentication successful\r\n");
    QVERIFY(receivedEnds("CAP END\r\n"));
    server.write(Greeting(Nick));
    QVERIFY(receivedEnds("JOIN #scram\r\n"));
    QVERIFY2(bot.waitForLine(QStringLiteral("Logged in to the account tvbot")), qPrintable(bot.lines().join(u'\n')));

    // Nowhere but in the credential: not on the wire, not in a line, not in
    // the program's arguments or variables.
    QVERIFY(!server.received().contains(Password));
    QVERIFY(!server.received().contains(Password.toBase64()));
    QVERIFY(!bot.lines().join(u'\n').toUtf8().contains(Password));
    for (const char *file : {"cmdline", "environ"}) {
        QFile proc(QStringLiteral("/proc/%1/%2").arg(bot.pid()).arg(QLatin1String(file)));
        QVERIFY2(proc.open(QIODevice::ReadOnly), file);
        const QByteArray bytes = proc.readAll();
        QVERIFY2(!bytes.isEmpty(), file);
        QVERIFY2(!bytes.contains(Password), file);
    }
    QFile log(bot.dataDir() + QStringLiteral("/PROFILES/home.log"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    QVERIFY(!log.readAll().contains(Password));
    bot.terminate();
    QVERIFY(bot.waitForExit(HeadlessProcess::StopWaitMs));
    QCOMPARE(bot.exitCode(), 0);
}

// Another certificate than the pinned one: refused with both fingerprints,
// nothing sent, and no other attempt.
void TestHeadlessScram::otherPinRefused()
{
    ScriptedServer server(m_ca.serverConfiguration(QStringLiteral("self")));
    HeadlessProcess bot;
    const QByteArray other = Fingerprint(m_ca.certificate(QStringLiteral("other")));
    QVERIFY(startBot(bot, server, other));
    const QString refusal = QStringLiteral("The server's certificate is not the pinned one: the pin is SHA-256 %1, the "
                                           "server showed %2")
                                .arg(QString::fromLatin1(other),
                                     QString::fromLatin1(Fingerprint(m_ca.certificate(QStringLiteral("self")))));
    QVERIFY2(bot.waitForLine(refusal), qPrintable(bot.lines().join(u'\n')));
    QVERIFY2(bot.waitForExit(10'000), qPrintable(bot.lines().join(u'\n')));
    QVERIFY(bot.exitCode() != 0);
    QCOMPARE(server.received(), QByteArray());
    QVERIFY(server.connectionCount() <= 1);
}

QTEST_GUILESS_MAIN(TestHeadlessScram)
#include "tst_headless_scram.moc"
