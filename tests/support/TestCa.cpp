// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/TestCa.h"

#include <QFile>
#include <QProcess>
#include <QSslSocket>

using namespace Qt::StringLiterals;

namespace {
// Makes short-lived X.509 certificates for tests by writing small openssl configuration files into
// a temporary folder and running the openssl program on them. create() has to succeed before
// issue() or issueClient(), because sign() reads ca.pem and ca.key from that folder; selfSign()
// needs neither. An id is the base name of the .cnf, .key and .pem files, and the lookup methods
// read those files again on each call. write() and run() return false with the reason in m_error,
// so the && chains stop at the first step that fails.
constexpr int OpensslTimeoutMs = 30'000;
const QString Days = QStringLiteral("7");
} // namespace

TestCa::TestCa(const QString &commonName) : m_commonName(commonName) {}

bool TestCa::create()
{
    // QTemporaryDir makes its folder while this object is constructed, where no result can be
    // returned, so a failure is reported here.
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder: %1").arg(m_dir.errorString());
        return false;
    }
    // A configuration of its own, so the machine's openssl.cnf adds nothing.
    const QByteArray config = "[req]\n"
                              "distinguished_name = dn\n"
                              "prompt = no\n"
                              "[dn]\n"
                              "CN = " + m_commonName.toLatin1() + "\n"
                              "[ca]\n"
                              "basicConstraints = critical, CA:TRUE\n"
                              "keyUsage = critical, keyCertSign, cRLSign\n"
                              "subjectKeyIdentifier = hash\n";
    // -x509 makes req write a self-signed certificate instead of a request, with the extensions of
    // the [ca] section. -nodes leaves the key unencrypted, so openssl asks for no passphrase and
    // privateKey() can load it without one.
    return write(u"ca.cnf"_s, config) &&
           run({u"req"_s, u"-x509"_s, u"-config"_s, m_dir.filePath(u"ca.cnf"_s), u"-extensions"_s, u"ca"_s,
                u"-newkey"_s, u"ec"_s, u"-pkeyopt"_s, u"ec_paramgen_curve:P-256"_s, u"-nodes"_s, u"-days"_s, Days,
                u"-keyout"_s, keyFile(u"ca"_s), u"-out"_s, certFile(u"ca"_s)});
}

bool TestCa::issue(const QString &id, const QStringList &altNames)
{
    return sign(id, altNames.value(0).section(u':', 1),
                "extendedKeyUsage = serverAuth\n"
                "subjectAltName = " + altNames.join(u',').toLatin1() + "\n");
}

bool TestCa::issueClient(const QString &id, const QString &commonName)
{
    return sign(id, commonName, "extendedKeyUsage = clientAuth\n");
}

bool TestCa::selfSign(const QString &id, const QStringList &altNames)
{
    const QByteArray config = "[req]\n"
                              "distinguished_name = dn\n"
                              "prompt = no\n"
                              "[dn]\n"
                              "CN = " + altNames.value(0).section(u':', 1).toLatin1() + "\n"
                              "[self]\n"
                              "basicConstraints = critical, CA:FALSE\n"
                              "keyUsage = critical, digitalSignature\n"
                              "extendedKeyUsage = serverAuth\n"
                              "subjectAltName = " + altNames.join(u',').toLatin1() + "\n";
    // Same one-step form as in create(), but the [self] section says CA:FALSE, so the certificate
    // cannot vouch for others.
    return write(id + u".cnf"_s, config) &&
           run({u"req"_s, u"-x509"_s, u"-config"_s, m_dir.filePath(id + u".cnf"_s), u"-extensions"_s, u"self"_s,
                u"-newkey"_s, u"ec"_s, u"-pkeyopt"_s, u"ec_paramgen_curve:P-256"_s, u"-nodes"_s, u"-days"_s, Days,
                u"-keyout"_s, keyFile(id), u"-out"_s, certFile(id)});
}

bool TestCa::sign(const QString &id, const QString &commonName, const QByteArray &extensions)
{
    // One file serves both openssl calls: [req] and [dn] shape the request, [leaf] the signed
    // certificate. The caller's extensions must stay at the end, where they fall into [leaf].
    const QByteArray config = "[req]\n"
                              "distinguished_name = dn\n"
                              "prompt = no\n"
                              "[dn]\n"
                              "CN = " + commonName.toLatin1() + "\n"
                              "[leaf]\n"
                              "basicConstraints = critical, CA:FALSE\n"
                              "keyUsage = critical, digitalSignature\n"
                              "subjectKeyIdentifier = hash\n"
                              "authorityKeyIdentifier = keyid\n" + extensions;
    const QString configFile = m_dir.filePath(id + u".cnf"_s);
    const QString request = m_dir.filePath(id + u".csr"_s);
    // The first call makes the key and request, the second signs the request with the authority's
    // key. The serial rises only when that second call is reached; it starts at 1, so the first
    // leaf gets 2, and no two leaves of one authority share a number.
    return write(id + u".cnf"_s, config) &&
           run({u"req"_s, u"-new"_s, u"-config"_s, configFile, u"-newkey"_s, u"ec"_s, u"-pkeyopt"_s,
                u"ec_paramgen_curve:P-256"_s, u"-nodes"_s, u"-keyout"_s, keyFile(id), u"-out"_s, request}) &&
           run({u"x509"_s, u"-req"_s, u"-in"_s, request, u"-CA"_s, certFile(u"ca"_s), u"-CAkey"_s, keyFile(u"ca"_s),
                u"-set_serial"_s, QString::number(++m_serial), u"-days"_s, Days, u"-extfile"_s, configFile,
                u"-extensions"_s, u"leaf"_s, u"-out"_s, certFile(id)});
}

QSslCertificate TestCa::certificate(const QString &id) const
{
    // fromPath() gives an empty list when nothing can be read, and value(0) then yields a null
    // certificate instead of reading out of range.
    return QSslCertificate::fromPath(certFile(id)).value(0);
}

QSslKey TestCa::privateKey(const QString &id) const
{
    QFile file(keyFile(id));
    // The algorithm has to be named to QSslKey and must match the EC keys made above. A file that
    // does not open gives a null key.
    return file.open(QIODevice::ReadOnly) ? QSslKey(&file, QSsl::Ec) : QSslKey();
}

QSslConfiguration TestCa::serverConfiguration(const QString &id) const
{
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(certificate(id));
    tls.setPrivateKey(privateKey(id));
    tls.setPeerVerifyMode(QSslSocket::QueryPeer);
    return tls;
}

bool TestCa::run(const QStringList &arguments)
{
    QProcess openssl;
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(QStringLiteral("openssl"), arguments);
    // This is also false when openssl could not be started at all. The error text is taken before
    // kill(), which would replace it with that of a crash.
    if (!openssl.waitForFinished(OpensslTimeoutMs)) {
        m_error = QStringLiteral("openssl %1: %2").arg(arguments.value(0), openssl.errorString());
        openssl.kill();
        openssl.waitForFinished();
        return false;
    }
    // The exit code means something only after a normal exit, so the exit status is tested first.
    if (openssl.exitStatus() != QProcess::NormalExit || openssl.exitCode() != 0) {
        m_error = QStringLiteral("openssl %1 failed: %2")
                      .arg(arguments.join(u' '), QString::fromLocal8Bit(openssl.readAll()));
        return false;
    }
    return true;
}

bool TestCa::write(const QString &name, const QByteArray &bytes)
{
    QFile file(m_dir.filePath(name));
    // QFile buffers its writes, so an error such as a full disk may show only at flush(), which
    // also puts the bytes in place before openssl reads them.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush()) {
        m_error = QStringLiteral("%1: %2").arg(file.fileName(), file.errorString());
        return false;
    }
    return true;
}
