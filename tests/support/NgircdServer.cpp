// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/NgircdServer.h"

#include <QDir>
#include <QFile>
#include <QSslCertificate>
#include <QSslSocket>

#include <pwd.h>
#include <unistd.h>

namespace {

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

} // namespace

// Its log can grow to hundreds of megabytes when a flooding client leaves: dropped.
NgircdServer::NgircdServer(const Options &options)
    : ProcessIrcd(QStringLiteral("/usr/sbin/ngircd"), QString(), options), m_options(options)
{
}

bool NgircdServer::startOnce()
{
    m_port = ServerProcess::FreePort(m_options.ipv6);
    m_tlsPort = 0;
    for (int i = 0; usesTls() && i < ServerProcess::StartAttempts && (m_tlsPort == 0 || m_tlsPort == m_port); ++i)
        m_tlsPort = ServerProcess::FreePort(m_options.ipv6);
    if (m_port == 0 || (usesTls() && (m_tlsPort == 0 || m_tlsPort == m_port))) {
        m_error = QStringLiteral("no free port");
        return false;
    }
    m_name = ServerProcess::UniqueName("t");
    return launchNgircd();
}

// Up when it answers an unregistered PING with its own name and 451, and on
// the TLS port as well when there is one.
bool NgircdServer::launchNgircd()
{
    writeConfig();
    return launch({QStringLiteral("-n"), QStringLiteral("-f"), m_process.filePath(QStringLiteral("ngircd.conf"))}, "451")
           && (!usesTls() || tlsAnswers());
}

void NgircdServer::writeConfig()
{
    const QByteArray dir = m_process.encodedPath();
    const QByteArray motdPath = motdFile(QStringLiteral("motd"));
    // Snippets of the machine's own configuration must not leak in.
    QDir().mkpath(m_process.filePath(QStringLiteral("conf.d")));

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
    ServerProcess::WriteFile(m_process.filePath(QStringLiteral("ngircd.conf")), config);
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
    QSslSocket probe;
    probe.setPeerVerifyMode(QSslSocket::VerifyNone);
    probe.connectToHostEncrypted(QStringLiteral("127.0.0.1"), m_tlsPort);
    if (!probe.waitForEncrypted(ServerProcess::StartTimeoutMs)) {
        m_error = QStringLiteral("TLS port %1: %2").arg(m_tlsPort).arg(probe.errorString());
        return false;
    }
    if (probe.peerCertificate() != chain.first()) {
        m_error = QStringLiteral("TLS port %1 shows another certificate").arg(m_tlsPort);
        return false;
    }
    const QByteArray answer = ServerProcess::PingAnswer(probe);
    if (answer.startsWith(":" + m_name + " 451 "))
        return true;
    m_error = QStringLiteral("TLS port %1 answered by someone else: %2").arg(m_tlsPort).arg(QString::fromLatin1(answer));
    return false;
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
    for (int attempt = 0; attempt < ServerProcess::StartAttempts; ++attempt) {
        if (launchNgircd())
            return true;
        if (isRunning())
            stop();
        else
            m_process.pauseUnlessEnded(200); // a short pause before the next try
    }
    return false;
}
