// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/NgircdServer.h"

#include "tests/support/ServerProcess.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSslCertificate>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>

#include <pwd.h>
#include <signal.h>
#include <unistd.h>

namespace {

const QString Binary = QStringLiteral("/usr/sbin/ngircd");
constexpr int StartAttempts = 5;
constexpr int StartTimeoutMs = 10'000;
constexpr int StopTimeoutMs = 5'000;

// ngircd refuses to run as root: started as root it switches to "nobody" once
// it has read its configuration and MOTD, so the private temporary folder needs
// no access for that user. Started as anyone else it keeps that user.
QByteArray ServerUser()
{
    uid_t uid = geteuid();
    gid_t gid = getegid();
    if (uid == 0) {
        const passwd *nobody = getpwnam("nobody");
        uid = nobody ? nobody->pw_uid : 65534;
        gid = nobody ? nobody->pw_gid : 65534;
    }
    return "\tServerUID = " + QByteArray::number(uid) + "\n\tServerGID = " + QByteArray::number(gid) + '\n';
}

bool WriteFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush();
}

} // namespace

NgircdServer::NgircdServer(const Options &options) : m_options(options)
{
    m_process.setProgram(Binary);
    m_process.setStandardInputFile(QProcess::nullDevice());
    // Its log can grow to hundreds of megabytes when a flooding client leaves.
    m_process.setStandardOutputFile(QProcess::nullDevice());
    m_process.setStandardErrorFile(QProcess::nullDevice());
}

NgircdServer::~NgircdServer()
{
    stop();
}

bool NgircdServer::start()
{
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder: %1").arg(m_dir.errorString());
        return false;
    }
    for (int attempt = 0; attempt < StartAttempts; ++attempt) {
        if (startOnce())
            return true;
        stop();
    }
    return false;
}

bool NgircdServer::startOnce()
{
    m_port = ServerProcess::FreePort(m_options.ipv6);
    m_tlsPort = 0;
    for (int i = 0; usesTls() && i < StartAttempts && (m_tlsPort == 0 || m_tlsPort == m_port); ++i)
        m_tlsPort = ServerProcess::FreePort(m_options.ipv6);
    if (m_port == 0 || (usesTls() && (m_tlsPort == 0 || m_tlsPort == m_port))) {
        m_error = QStringLiteral("no free port");
        return false;
    }
    // A name of its own, so the probe below cannot mistake another server for it.
    m_name = "t" + QByteArray::number(QRandomGenerator::global()->generate(), 16) + ".tervalon.test";
    return launch();
}

bool NgircdServer::launch()
{
    writeConfig();
    m_process.setArguments({QStringLiteral("-n"), QStringLiteral("-f"), m_dir.filePath(QStringLiteral("ngircd.conf"))});
    m_process.start();
    if (!m_process.waitForStarted(StartTimeoutMs)) {
        m_error = QStringLiteral("%1: %2").arg(Binary, m_process.errorString());
        return false;
    }
    return waitUntilAnswering();
}

void NgircdServer::writeConfig()
{
    const QByteArray dir = QFile::encodeName(m_dir.path());
    const QByteArray motdPath = dir + (m_options.motd ? "/motd" : "/no-motd");
    if (m_options.motd)
        WriteFile(QString::fromLocal8Bit(motdPath), "Tervalon test server\n");
    // Snippets of the machine's own configuration must not leak in.
    QDir(m_dir.path()).mkpath(QStringLiteral("conf.d"));

    // An empty or missing MotdFile gives 422; leaving MotdFile out would give
    // Debian's default MOTD and 376.
    QByteArray config =
        "[Global]\n"
        "\tName = " + m_name + "\n"
        "\tInfo = Tervalon test server\n"
        "\tAdminInfo1 = Tervalon tests\n"
        "\tAdminInfo2 = loopback\n"
        "\tAdminEMail = tests@tervalon.invalid\n"
        "\tListen = " + QByteArray(m_options.ipv6 ? "127.0.0.1,::1" : "127.0.0.1") + "\n"
        "\tPorts = " + QByteArray::number(m_port) + "\n"
        "\tMotdFile = " + motdPath + "\n"
        "\tPidFile = \n"
        + ServerUser() +
        "[Limits]\n"
        "\tMaxConnections = 0\n"
        "\tMaxConnectionsIP = 0\n"
        "\tMaxNickLength = " + QByteArray::number(m_options.nickLength) + "\n"
        // Left out, MaxPenaltyTime keeps ngircd's default (-1: no cap on the penalty).
        + QByteArray(m_options.penalty ? "" : "\tMaxPenaltyTime = 0\n") +
        "\tIdleTimeout = 0\n"
        "\tPingTimeout = " + QByteArray::number(m_options.pingTimeout) + "\n"
        "\tPongTimeout = " + QByteArray::number(m_options.pongTimeout) + "\n"
        "[Options]\n"
        "\tDNS = yes\n"
        "\tIdent = " + QByteArray(m_options.ident ? "yes" : "no") + "\n"
        "\tPAM = no\n"
        "\tChrootDir = \n"
        "\tIncludeDir = " + dir + "/conf.d\n";
    // Without DHFile GnuTLS makes its Diffie-Hellman parameters at start, which is quick.
    if (usesTls())
        config += "[SSL]\n"
                  "\tCertFile = " + QFile::encodeName(m_options.tlsCertFile) + "\n"
                  "\tKeyFile = " + QFile::encodeName(m_options.tlsKeyFile) + "\n"
                  "\tPorts = " + QByteArray::number(m_tlsPort) + "\n";
    WriteFile(m_dir.filePath(QStringLiteral("ngircd.conf")), config);
}

// Up when it answers an unregistered PING with its own name and 451.
bool NgircdServer::waitUntilAnswering()
{
    const QByteArray expected = ":" + m_name + " 451 ";
    const QDeadlineTimer deadline(StartTimeoutMs);
    while (!deadline.hasExpired()) {
        if (m_process.state() != QProcess::Running) {
            m_error = QStringLiteral("ngircd ended at start (exit code %1)").arg(m_process.exitCode());
            return false;
        }
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, m_port);
        if (probe.waitForConnected(250)) {
            probe.write("PING probe\r\n");
            QByteArray reply;
            while (!reply.contains('\n') && probe.waitForReadyRead(1000))
                reply += probe.readAll();
            if (reply.startsWith(expected))
                return !usesTls() || tlsAnswers();
            m_error = QStringLiteral("port %1 answered by someone else: %2").arg(m_port).arg(QString::fromLatin1(reply));
            return false;
        }
        m_process.waitForFinished(50); // a short pause that also notices an early end
    }
    m_error = QStringLiteral("ngircd did not answer on port %1 within %2 ms").arg(m_port).arg(StartTimeoutMs);
    return false;
}

// The TLS port is up when it shows the configured certificate and answers an
// unregistered PING with the server's name. Nothing is verified here: the
// certificate is compared whole instead, whatever name or issuer it has.
bool NgircdServer::tlsAnswers()
{
    const QList<QSslCertificate> chain = QSslCertificate::fromPath(m_options.tlsCertFile);
    if (chain.isEmpty()) {
        m_error = QStringLiteral("no certificate in %1").arg(m_options.tlsCertFile);
        return false;
    }
    const QByteArray expected = ":" + m_name + " 451 ";
    QSslSocket probe;
    probe.setPeerVerifyMode(QSslSocket::VerifyNone);
    probe.connectToHostEncrypted(QStringLiteral("127.0.0.1"), m_tlsPort);
    if (!probe.waitForEncrypted(StartTimeoutMs)) {
        m_error = QStringLiteral("TLS port %1: %2").arg(m_tlsPort).arg(probe.errorString());
        return false;
    }
    if (probe.peerCertificate() != chain.first()) {
        m_error = QStringLiteral("TLS port %1 shows another certificate").arg(m_tlsPort);
        return false;
    }
    probe.write("PING probe\r\n");
    QByteArray reply;
    while (!reply.contains('\n') && probe.waitForReadyRead(1000))
        reply += probe.readAll();
    if (reply.startsWith(expected))
        return true;
    m_error = QStringLiteral("TLS port %1 answered by someone else: %2").arg(m_tlsPort).arg(QString::fromLatin1(reply));
    return false;
}

void NgircdServer::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate(); // SIGTERM to its PID
    if (!m_process.waitForFinished(StopTimeoutMs)) {
        m_process.kill(); // SIGKILL
        m_process.waitForFinished(StopTimeoutMs);
    }
}

void NgircdServer::kill()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    resume(); // a stopped process takes SIGKILL too, but its waiters would wait on
    m_process.kill();
    m_process.waitForFinished(StopTimeoutMs);
}

bool NgircdServer::restart()
{
    if (m_port == 0) {
        m_error = QStringLiteral("restart() before start()");
        return false;
    }
    stop();
    // The port may still be held for a moment by the connections the old
    // process left; a few tries, each bounded.
    for (int attempt = 0; attempt < StartAttempts; ++attempt) {
        if (launch())
            return true;
        if (m_process.state() != QProcess::NotRunning)
            stop();
        else
            m_process.waitForFinished(200); // a short pause before the next try
    }
    return false;
}

bool NgircdServer::pause()
{
    return isRunning() && ::kill(pid_t(pid()), SIGSTOP) == 0;
}

bool NgircdServer::resume()
{
    return isRunning() && ::kill(pid_t(pid()), SIGCONT) == 0;
}

bool NgircdServer::isRunning() const
{
    return m_process.state() == QProcess::Running;
}

qint64 NgircdServer::pid() const
{
    return m_process.processId();
}
