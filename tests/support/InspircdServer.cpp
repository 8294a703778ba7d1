// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/InspircdServer.h"

#include <QFile>

#include <unistd.h>

namespace {
const QString Binary = QStringLiteral("/usr/sbin/inspircd");
}

// In the foreground it reports start-up errors on its standard output.
InspircdServer::InspircdServer(const Options &options)
    : ProcessIrcd(Binary, QStringLiteral("inspircd.out"), options), m_options(options)
{
}

bool InspircdServer::prepare()
{
    if (QFile::exists(Binary))
        return true;
    m_error = QStringLiteral("%1 is missing (Debian package inspircd)").arg(Binary);
    return false;
}

bool InspircdServer::startOnce()
{
    const QList<quint16> ports = ServerProcess::FreePorts(1 + int(usesTls()) + int(linksServices()), m_options.ipv6);
    if (ports.isEmpty()) {
        m_error = QStringLiteral("no free port");
        return false;
    }
    m_port = ports.first();
    m_tlsPort = usesTls() ? ports.at(1) : 0;
    m_linkPort = linksServices() ? ports.last() : 0;
    m_name = ServerProcess::UniqueName("i");
    writeConfig();
    QStringList arguments{QStringLiteral("--config=") + m_process.filePath(QStringLiteral("inspircd.conf")),
                          QStringLiteral("--nofork"), QStringLiteral("--nopid")};
    // It refuses root unless told; CI runs the tests as root.
    if (geteuid() == 0)
        arguments += QStringLiteral("--runasroot");
    return launch(arguments);
}

void InspircdServer::writeConfig()
{
    const QByteArray dir = m_process.encodedPath();
    const QByteArray port = QByteArray::number(m_port);
    QByteArray config =
        // A fixed server ID, so the client IDs in its texts are known to tests.
        "<server name=\"" + m_name + "\" id=\"0TV\" description=\"Tervalon test server\" network=\"TervalonTest\">\n"
        "<admin name=\"Tervalon tests\" nick=\"tests\" email=\"tests@tervalon.invalid\">\n"
        "<path configdir=\"" + dir + "\" datadir=\"" + dir + "\" logdir=\"" + dir + "\" runtimedir=\"" + dir + "\">\n"
        "<bind address=\"127.0.0.1\" port=\"" + port + "\" type=\"clients\">\n";
    if (m_options.ipv6)
        config += "<bind address=\"::1\" port=\"" + port + "\" type=\"clients\">\n";
    // Flood limits (recvq, sendq, threshold, commandrate, fakelag) are left to
    // InspIRCd's defaults on purpose.
    config += "<connect allow=\"*\" localmax=\"1000\" globalmax=\"1000\" resolvehostnames=\"no\">\n"
              "<dns server=\"127.0.0.1\" timeout=\"1\">\n";
    // A missing MOTD file is an error at start: leave the tag out for 422.
    if (m_options.motd)
        config += "<files motd=\"" + motdFile(QStringLiteral("motd")) + "\">\n";
    if (m_options.ident)
        config += "<module name=\"ident\">\n";
    if (m_options.botMode)
        config += "<module name=\"botmode\">\n";
    if (usesTls()) {
        // Debian builds only the GnuTLS module. sslinfo hands the fingerprint to
        // services (SASL EXTERNAL, NickServ CERT) and shows it in WHOIS.
        config += "<module name=\"ssl_gnutls\">\n"
                  "<module name=\"sslinfo\">\n"
                  "<sslprofile name=\"tls\" provider=\"gnutls\" certfile=\"" + QFile::encodeName(m_options.tlsCertFile) +
                  "\" keyfile=\"" + QFile::encodeName(m_options.tlsKeyFile) + "\" hash=\"sha256\" requestclientcert=\"yes\">\n"
                  "<bind address=\"127.0.0.1\" port=\"" + QByteArray::number(m_tlsPort) + "\" type=\"clients\" sslprofile=\"tls\">\n";
    }
    if (usesTls() && !m_options.stsDuration.isEmpty()) {
        if (!linksServices() && !m_options.modern)
            config += "<module name=\"cap\">\n";
        config += "<module name=\"ircv3_sts\">\n"
                  "<sts host=\"" + m_options.stsHost + "\" port=\"" + QByteArray::number(m_tlsPort) + "\" duration=\""
                  + m_options.stsDuration + "\" preload=\"no\">\n";
    }
    if (linksServices()) {
        const QByteArray linkPort = QByteArray::number(m_linkPort);
        config += "<module name=\"spanningtree\">\n"
                  "<module name=\"cap\">\n"
                  "<module name=\"sasl\">\n"
                  "<module name=\"services_account\">\n"
                  "<module name=\"hidechans\">\n"
                  "<bind address=\"127.0.0.1\" port=\"" + linkPort + "\" type=\"servers\">\n"
                  "<link name=\"" + m_options.servicesName + "\" ipaddr=\"127.0.0.1\" port=\"" + linkPort +
                  "\" allowmask=\"127.0.0.1\" sendpass=\"" + m_options.linkPassword + "\" recvpass=\"" + m_options.linkPassword + "\">\n"
                  "<uline server=\"" + m_options.servicesName + "\" silent=\"yes\">\n"
                  "<sasl target=\"" + m_options.servicesName + "\">\n";
    }
    if (m_options.modern) {
        if (!linksServices() && (m_options.stsDuration.isEmpty() || !usesTls()))
            config += "<module name=\"cap\">\n";
        config += "<module name=\"ircv3\">\n"
                  "<module name=\"ircv3_capnotify\">\n"
                  "<module name=\"ircv3_servertime\">\n"
                  "<module name=\"ircv3_batch\">\n"
                  "<module name=\"ircv3_accounttag\">\n"
                  "<module name=\"ircv3_ctctags\">\n"
                  "<module name=\"chanhistory\">\n"
                  "<chanhistory maxlines=\"50\" bots=\"yes\">\n"
                  "<module name=\"namesx\">\n"
                  "<module name=\"monitor\">\n";
    }
    if (m_options.eightBitNicks) {
        // InspIRCd's rfc1459 rules, written out (the examples are documentation
        // and may be left out of an installation), and the high bytes besides.
        config += "<module name=\"codepage\">\n"
                  "<codepage name=\"rfc1459\">\n"
                  "<cpchars index=\"45\">\n"
                  "<cpchars begin=\"48\" end=\"57\">\n"
                  "<cpchars begin=\"65\" end=\"125\" front=\"yes\">\n"
                  "<cpchars begin=\"128\" end=\"255\">\n";
        // a-z, {|}~ to A-Z, [\]^
        for (int upper = 'A'; upper <= '^'; ++upper)
            config += "<cpcase lower=\"" + QByteArray::number(upper + 32) + "\" upper=\"" + QByteArray::number(upper) + "\">\n";
    }
    if (!m_options.bannedMask.isEmpty())
        config += "<badhost host=\"" + m_options.bannedMask + "\" reason=\"" + m_options.banReason + "\">\n";
    ServerProcess::WriteFile(m_process.filePath(QStringLiteral("inspircd.conf")), config);
}
