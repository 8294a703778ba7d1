// SPDX-License-Identifier: GPL-3.0-or-later
#include "bot/ClientCertificate.h"
#include "common/AppError.h"
#include "tests/support/TestCa.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// The client certificate of an EXTERNAL login read from real PEM files made
// by openssl: what is taken, the texts of every way it fails, and the
// fingerprint the connection dialog shows, compared with openssl's own.
class TestClientCertificate : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs initTestCase before the tables and the tests, and runs none of them when it
    // fails, so the data functions use m_ca and the files in m_dir without checking for them.
    void initTestCase();
    void read_data();
    void read();
    void fingerprint_data();
    void fingerprint();

private:
    QString file(const QString &name) const { return m_dir.filePath(name); }
    // True only when the process ended by itself with exit code 0 within the time limit. The
    // callers wrap it in QVERIFY, so a failed step ends the calling function at once.
    bool openssl(const QStringList &arguments, QByteArray *output = nullptr);

    // Null until initTestCase makes it. Creating the authority can fail, and there the failure is
    // reported with its own text.
    std::unique_ptr<TestCa> m_ca;
    // The folder goes with everything in it when the test object is destroyed, so the generated
    // keys do not outlive the run.
    QTemporaryDir m_dir;
};

bool TestClientCertificate::openssl(const QStringList &arguments, QByteArray *output)
{
    QProcess process;
    process.start(QStringLiteral("openssl"), arguments);
    // waitForFinished is false both when the program could not be started and when 30 s pass. The
    // exit status and code are read after it because they mean nothing while the process still
    // runs.
    if (!process.waitForFinished(30'000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        // The caller sees just false, so the reason has to be printed here: errorString() covers a
        // failed start or a timeout, standard error holds openssl's own complaint.
        qWarning() << "openssl" << arguments << process.errorString() << process.readAllStandardError();
        return false;
    }
    // Filled on success alone; after a failure the caller's array keeps what it held.
    if (output)
        *output = process.readAllStandardOutput();
    return true;
}

void TestClientCertificate::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_ca = std::make_unique<TestCa>(QStringLiteral("Tervalon certificate test CA"));
    QVERIFY2(m_ca->create(), qPrintable(m_ca->errorString()));
    QVERIFY2(m_ca->issueClient(QStringLiteral("client"), QStringLiteral("TvBot")), qPrintable(m_ca->errorString()));

    // A short write counts as a failure, hence the comparison with the size. The QFile is local,
    // so it is flushed and closed before the next step opens the file by name.
    const auto write = [this](const QString &name, const QByteArray &bytes) {
        QFile out(file(name));
        return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size();
    };
    // A file that cannot be opened gives an empty array, not an error.
    const auto read = [](const QString &path) {
        QFile in(path);
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    };
    QVERIFY(write(QStringLiteral("notpem.txt"), "no certificate here\n"));
    // The client's certificate first, its authority's behind it: a chain as some tools write it.
    QVERIFY(write(QStringLiteral("chain.pem"), read(m_ca->certFile(QStringLiteral("client")))
                                                   + read(m_ca->certFile(QStringLiteral("ca")))));
    // No cipher is named, so the key is written unencrypted. It has to exist before the req call
    // below, which signs the RSA certificate with it.
    QVERIFY(openssl({QStringLiteral("genpkey"), QStringLiteral("-algorithm"), QStringLiteral("RSA"),
                     QStringLiteral("-pkeyopt"), QStringLiteral("rsa_keygen_bits:2048"), QStringLiteral("-out"),
                     file(QStringLiteral("rsa.key"))}));
    // An RSA certificate of its own, and an EC key of another certificate.
    QVERIFY(openssl({QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-new"), QStringLiteral("-key"),
                     file(QStringLiteral("rsa.key")), QStringLiteral("-subj"), QStringLiteral("/CN=TvBot"),
                     QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-out"), file(QStringLiteral("rsa.pem"))}));
    // Same algorithm and length as rsa.key but another pair, so comparing the kind of key is not
    // enough to tell that it does not belong to rsa.pem.
    QVERIFY(openssl({QStringLiteral("genpkey"), QStringLiteral("-algorithm"), QStringLiteral("RSA"),
                     QStringLiteral("-pkeyopt"), QStringLiteral("rsa_keygen_bits:2048"), QStringLiteral("-out"),
                     file(QStringLiteral("other-rsa.key"))}));
    // Serves in two mismatches: against the client's EC certificate the algorithm agrees and the
    // key differs, against rsa.pem the algorithm differs already.
    QVERIFY(openssl({QStringLiteral("genpkey"), QStringLiteral("-algorithm"), QStringLiteral("EC"),
                     QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:P-256"), QStringLiteral("-out"),
                     file(QStringLiteral("other-ec.key"))}));
    // This is the client's matching key under a passphrase, so its encryption is the one thing a
    // reader can object to.
    QVERIFY(openssl({QStringLiteral("pkey"), QStringLiteral("-in"), m_ca->keyFile(QStringLiteral("client")),
                     QStringLiteral("-aes256"), QStringLiteral("-passout"), QStringLiteral("pass:secret"),
                     QStringLiteral("-out"), file(QStringLiteral("encrypted.key"))}));
}

void TestClientCertificate::read_data()
{
    QTest::addColumn<QString>("certificateFile");
    QTest::addColumn<QString>("keyFile");
    QTest::addColumn<QString>("error"); // empty: read
    // Rows that expect an error give 0 here, since the catch branch of read() does not look at it.
    QTest::addColumn<int>("algorithm"); // of the key read

    const QString cert = m_ca->certFile(QStringLiteral("client"));
    const QString key = m_ca->keyFile(QStringLiteral("client"));
    const QString missing = file(QStringLiteral("missing.pem"));
    const QString notPem = file(QStringLiteral("notpem.txt"));
    // The system's own text for a missing file, which the expected messages carry after the file
    // name.
    const QString noSuchFile = QStringLiteral("No such file or directory");

    QTest::newRow("EC key") << cert << key << QString() << int(QSsl::Ec);
    QTest::newRow("RSA key") << file(QStringLiteral("rsa.pem")) << file(QStringLiteral("rsa.key")) << QString()
                             << int(QSsl::Rsa);
    // A key of another certificate used to fail only in the handshake, as the server's refusal.
    const auto notItsKey = [](const QString &keyFile, const QString &certFile) {
        // Both values go into one arg() call, which replaces the markers in a single pass; a path
        // containing "%2" would not be taken for a marker.
        return QStringLiteral("The key file %1 is not the key of the certificate in %2").arg(keyFile, certFile);
    };
    for (const char *other : {"rsa.key", "other-ec.key"})
        QTest::addRow("EC certificate, %s", other) << cert << file(QString::fromLatin1(other))
                                                   << notItsKey(file(QString::fromLatin1(other)), cert) << 0;
    for (const char *other : {"other-rsa.key", "other-ec.key"})
        QTest::addRow("RSA certificate, %s", other)
            << file(QStringLiteral("rsa.pem")) << file(QString::fromLatin1(other))
            << notItsKey(file(QString::fromLatin1(other)), file(QStringLiteral("rsa.pem"))) << 0;
    // The key belongs to the client, so the row passes only if the client's certificate is taken
    // and not the authority's behind it.
    QTest::newRow("the first of a chain") << file(QStringLiteral("chain.pem")) << key << QString() << int(QSsl::Ec);
    QTest::newRow("no certificate file")
        << QString() << key << QStringLiteral("No certificate file given for the login") << 0;
    // With both names empty the certificate is complained about, which fixes the order of the two
    // checks.
    QTest::newRow("no files at all: the certificate is named")
        << QString() << QString() << QStringLiteral("No certificate file given for the login") << 0;
    QTest::newRow("certificate file missing")
        << missing << key << QStringLiteral("Cannot read the certificate file %1: %2").arg(missing, noSuchFile) << 0;
    QTest::newRow("certificate file without PEM")
        << notPem << key << QStringLiteral("The certificate file %1 holds no PEM certificate").arg(notPem) << 0;
    // The file is PEM, but its block is a private key: being PEM at all is not enough, and the
    // text is the same as for a plain text file.
    QTest::newRow("key file given as the certificate")
        << key << key << QStringLiteral("The certificate file %1 holds no PEM certificate").arg(key) << 0;
    QTest::newRow("no key file") << cert << QString() << QStringLiteral("No key file given for the login") << 0;
    QTest::newRow("key file missing")
        << cert << missing << QStringLiteral("Cannot read the key file %1: %2").arg(missing, noSuchFile) << 0;
    QTest::newRow("certificate given as the key")
        << cert << cert << QStringLiteral("The key file %1 holds no unencrypted PEM private key").arg(cert) << 0;
    QTest::newRow("key file without PEM")
        << cert << notPem << QStringLiteral("The key file %1 holds no unencrypted PEM private key").arg(notPem) << 0;
    // Encrypted keys share their message with files that hold no key, which is why it says
    // "unencrypted".
    const QString encrypted = file(QStringLiteral("encrypted.key"));
    QTest::newRow("encrypted key")
        << cert << encrypted << QStringLiteral("The key file %1 holds no unencrypted PEM private key").arg(encrypted) << 0;
}

void TestClientCertificate::read()
{
    QFETCH(QString, certificateFile);
    QFETCH(QString, keyFile);
    QFETCH(QString, error);
    QFETCH(int, algorithm);

    try {
        const ClientCertificate read = ReadClientCertificate(certificateFile, keyFile);
        // Reached only when nothing was thrown. Without this check a row that expects an error
        // would go on to compare a key it never described.
        QVERIFY2(error.isEmpty(), "read although it should have failed");
        if (algorithm == QSsl::Ec)
            QCOMPARE(read.certificate, m_ca->certificate(QStringLiteral("client")));
        // The RSA certificate was not issued by m_ca, so for that row the algorithm and type are
        // compared, and the exact certificate and key in the EC rows alone.
        QCOMPARE(int(read.key.algorithm()), algorithm);
        QCOMPARE(read.key.type(), QSsl::PrivateKey);
        if (algorithm == QSsl::Ec)
            QCOMPARE(read.key, m_ca->privateKey(QStringLiteral("client")));
    } catch (const AppError &e) {
        // A row that should have been read has an empty error, so an unexpected exception fails
        // here and shows its message.
        QCOMPARE(e.message(), error);
    }
}

void TestClientCertificate::fingerprint_data()
{
    QTest::addColumn<QString>("certificateFile");
    QTest::addColumn<QString>("opensslFile"); // whose fingerprint openssl gives; empty: none expected

    const QString client = m_ca->certFile(QStringLiteral("client"));
    QTest::newRow("client") << client << client;
    QTest::newRow("authority") << m_ca->certFile(QStringLiteral("ca")) << m_ca->certFile(QStringLiteral("ca"));
    // The expected value comes from the client's file alone, so a digest over the whole chain or
    // over its last certificate would not match.
    QTest::newRow("the first of a chain") << file(QStringLiteral("chain.pem")) << client;
    QTest::newRow("no file name") << QString() << QString();
    QTest::newRow("missing") << file(QStringLiteral("missing.pem")) << QString();
    QTest::newRow("not PEM") << file(QStringLiteral("notpem.txt")) << QString();
    QTest::newRow("a key, no certificate") << m_ca->keyFile(QStringLiteral("client")) << QString();
    // A path that exists but cannot be read as a file must give an empty text as well, like a
    // missing one.
    QTest::newRow("a folder") << m_dir.path() << QString();
}

void TestClientCertificate::fingerprint()
{
    QFETCH(QString, certificateFile);
    QFETCH(QString, opensslFile);

    // Stays empty for the rows without a certificate, where CertificateFingerprint has to return
    // an empty text instead of failing.
    QString expected;
    if (!opensslFile.isEmpty()) {
        // "sha256 Fingerprint=A6:DE:...": services take it as lowercase hex without the colons.
        QByteArray output;
        QVERIFY(openssl({QStringLiteral("x509"), QStringLiteral("-noout"), QStringLiteral("-fingerprint"),
                         QStringLiteral("-sha256"), QStringLiteral("-in"), opensslFile},
                        &output));
        // The line end is trimmed first, or it would count as part of the digest. Without a "="
        // value(1) is empty, and the size check below reports it.
        const QByteArray digest = output.trimmed().split('=').value(1);
        // SHA-256 gives 32 bytes, each written as two digits and a colon except for the last
        // colon: 32 * 3 - 1 = 95. Without the 31 colons 64 digits remain.
        QCOMPARE(digest.size(), 32 * 3 - 1);
        expected = QString::fromLatin1(digest).remove(u':').toLower();
    }
    QCOMPARE(CertificateFingerprint(certificateFile), expected);
}

QTEST_GUILESS_MAIN(TestClientCertificate)
#include "tst_clientcertificate.moc"
