/*
 * Builds a throwaway certificate authority with the openssl program and signs server certificates
 * with it. create() comes first, because issue() signs with the key and certificate it leaves in
 * the folder behind m_dir. Both write an openssl configuration with write() and then pass it to
 * run(), chained so that the first failure ends the work. Those two helpers turn a failure into
 * false plus a text in m_error. Results are handed over as files named after an id, with "ca"
 * standing for the authority itself.
 */
#include "TestCa.h"

#include <QFile>
#include <QProcess>

namespace {
// Limit for a single openssl process; issue() runs two of them, one after the other.
constexpr int OpensslTimeoutMs = 30'000;
const QString Days = QStringLiteral("7");
} // namespace

TestCa::TestCa(const QString &commonName) : m_commonName(commonName) {}

// Self-signs through req -x509, which makes the key and the certificate in the same call. The [ca]
// section is applied by -extensions; CA:TRUE and keyCertSign in it are what let verifiers accept
// certificates signed with this key.
bool TestCa::create()
{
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
    // The configuration must be on disk before openssl starts, hence the order. -nodes writes the
    // key without a passphrase, so nothing waits for input.
    return write(QStringLiteral("ca.cnf"), config) &&
           run({QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-config"), m_dir.filePath(QStringLiteral("ca.cnf")),
                QStringLiteral("-extensions"), QStringLiteral("ca"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:P-256"), QStringLiteral("-nodes"),
                QStringLiteral("-days"), Days, QStringLiteral("-keyout"), keyFile(QStringLiteral("ca")),
                QStringLiteral("-out"), certFile(QStringLiteral("ca"))});
}

bool TestCa::issue(const QString &id, const QStringList &altNames)
{
    const QByteArray config = "[req]\n"
                              "distinguished_name = dn\n"
                              "prompt = no\n"
                              "[dn]\n"
                              "CN = " + altNames.value(0).section(u':', 1).toLatin1() + "\n"
                              "[server]\n"
                              "basicConstraints = critical, CA:FALSE\n"
                              "keyUsage = critical, digitalSignature\n"
                              "extendedKeyUsage = serverAuth\n"
                              "subjectKeyIdentifier = hash\n"
                              "authorityKeyIdentifier = keyid\n"
                              "subjectAltName = " + altNames.join(u',').toLatin1() + "\n";
    const QString configFile = m_dir.filePath(id + QStringLiteral(".cnf"));
    const QString request = m_dir.filePath(id + QStringLiteral(".csr"));
    // The extensions are not part of the request, so the x509 call reads them from the same
    // configuration through -extfile and its [server] section. m_serial goes up just before each
    // signing, which keeps serial numbers distinct within one authority; a failure in an earlier
    // step does not use one up.
    return write(id + QStringLiteral(".cnf"), config) &&
           run({QStringLiteral("req"), QStringLiteral("-new"), QStringLiteral("-config"), configFile,
                QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                QStringLiteral("ec_paramgen_curve:P-256"), QStringLiteral("-nodes"), QStringLiteral("-keyout"),
                keyFile(id), QStringLiteral("-out"), request}) &&
           run({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), request, QStringLiteral("-CA"),
                certFile(QStringLiteral("ca")), QStringLiteral("-CAkey"), keyFile(QStringLiteral("ca")),
                QStringLiteral("-set_serial"), QString::number(++m_serial), QStringLiteral("-days"), Days,
                QStringLiteral("-extfile"), configFile, QStringLiteral("-extensions"), QStringLiteral("server"),
                QStringLiteral("-out"), certFile(id)});
}

// Reads the file anew on each call; before create() has succeeded there may be none, and the
// result is then a null certificate.
QSslCertificate TestCa::certificate() const
{
    return QSslCertificate::fromPath(certFile(QStringLiteral("ca"))).value(0);
}

bool TestCa::run(const QStringList &arguments)
{
    QProcess openssl;
    // Puts openssl's diagnostics, written to standard error, into the output quoted in m_error.
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(QStringLiteral("openssl"), arguments);
    // A missing openssl program ends up here as well as a timeout, and errorString() tells them
    // apart. It has to be read before kill(), which sets an error of its own.
    if (!openssl.waitForFinished(OpensslTimeoutMs)) {
        m_error = QStringLiteral("openssl %1: %2").arg(arguments.value(0), openssl.errorString());
        openssl.kill();
        // Waits for the killed process to go, so that QProcess is not destroyed while it still
        // runs.
        openssl.waitForFinished();
        return false;
    }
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
    // A short write counts as a failure too, and flush() forces buffered bytes out while an error
    // can still be reported.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush()) {
        m_error = QStringLiteral("%1: %2").arg(file.fileName(), file.errorString());
        return false;
    }
    return true;
}
