// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/ServicesNetwork.h"

#include "tests/support/ServerProcess.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTest>

namespace {
const QString Binary = QStringLiteral("/usr/sbin/anope");
const QByteArray AdminNick = "TvFixture";
// Anope pauses three seconds when it starts as root, then links and bursts.
constexpr int ServicesTimeoutMs = 30'000;
constexpr int RetryPauseMs = 250;

InspircdServer::Options IrcdOptions(const QString &certFile, const QString &keyFile, const QByteArray &servicesName,
                                    const QByteArray &linkPassword, bool modern)
{
    InspircdServer::Options options;
    options.ident = false; // nothing binds port 113
    options.tlsCertFile = certFile;
    options.tlsKeyFile = keyFile;
    options.servicesName = servicesName;
    options.linkPassword = linkPassword;
    options.eightBitNicks = true; // accounts with UTF-8 names
    options.modern = modern;
    return options;
}

// What NickServ tells a client; it also sets modes on it.
bool NickServNotice(const QByteArray &line)
{
    return IrcTestClient::from("NickServ")(line) && IrcTestClient::command("NOTICE")(line);
}

// The bytes InspIRCd takes in nicks besides RFC 1459's (eightBitNicks), so
// that services take the same: UTF-8 names, byte by byte.
QByteArray HighBytes()
{
    QByteArray bytes;
    for (int byte = 128; byte <= 255; ++byte)
        bytes += char(byte);
    return bytes;
}

QByteArray Secret()
{
    return QByteArray::number(QRandomGenerator::global()->generate64(), 36);
}
} // namespace

ServicesNetwork::ServicesNetwork(const QString &tlsCertFile, const QString &tlsKeyFile, bool modern)
    : m_servicesName(ServerProcess::UniqueName("services")), m_linkPassword(Secret()), m_adminPassword(Secret()),
      m_ircd(IrcdOptions(tlsCertFile, tlsKeyFile, m_servicesName, m_linkPassword, modern)),
      // In the foreground Anope logs to its standard output as well.
      m_services(Binary, QStringLiteral("anope.out"))
{
}

ServicesNetwork::~ServicesNetwork()
{
    stop();
}

bool ServicesNetwork::start()
{
    if (!m_services.hasFolder(&m_error))
        return false;
    if (!QDir().mkpath(m_services.filePath(QStringLiteral("db")))) {
        m_error = QStringLiteral("cannot make %1").arg(m_services.filePath(QStringLiteral("db")));
        return false;
    }
    if (!QFile::exists(Binary)) {
        m_error = QStringLiteral("%1 is missing (Debian package anope, scripts/setup-servers)").arg(Binary);
        return false;
    }
    if (!m_ircd.start()) {
        m_error = m_ircd.errorString();
        return false;
    }
    if (startServices() && registerAdmin())
        return true;
    m_error += QStringLiteral("\n") + m_services.logTail();
    stop();
    return false;
}

bool ServicesNetwork::startServices()
{
    writeServicesConfig();
    const QString dir = m_services.path();
    return m_services.launch({QStringLiteral("--nofork"), QStringLiteral("--confdir=") + dir,
                              QStringLiteral("--dbdir=") + dir + QStringLiteral("/db"), QStringLiteral("--logdir=") + dir,
                              QStringLiteral("--modulesdir=/usr/lib/anope"),
                              QStringLiteral("--localedir=/usr/share/anope/locale")},
                             &m_error);
}

// The fixture's own account doubles as the probe that the services are up:
// until they have linked, the server answers 401 (no such nick) for NickServ.
bool ServicesNetwork::registerAdmin()
{
    m_admin = std::make_unique<IrcTestClient>();
    if (!m_admin->registerAs(port(), AdminNick)) {
        m_error = QStringLiteral("the fixture's client could not register on port %1").arg(port());
        return false;
    }
    const IrcTestClient::Match answer = [](const QByteArray &line) {
        return IrcTestClient::command("401")(line) || IrcTestClient::command("900")(line);
    };
    const QDeadlineTimer deadline(ServicesTimeoutMs);
    while (!deadline.hasExpired()) {
        m_admin->send("PRIVMSG NickServ :REGISTER " + m_adminPassword);
        const QByteArray reply = m_admin->waitForLine(answer, ServerProcess::StartTimeoutMs);
        if (IrcTestClient::command("900")(reply))
            return true;
        if (reply.isEmpty()) {
            failWithNickServ(*m_admin, QStringLiteral("registering the fixture's account"));
            return false;
        }
        if (!m_services.isRunning()) {
            m_error = m_services.endedText();
            return false;
        }
        m_services.pauseUnlessEnded(RetryPauseMs);
    }
    m_error = QStringLiteral("the services did not link within %1 ms").arg(ServicesTimeoutMs);
    return false;
}

void ServicesNetwork::writeServicesConfig()
{
    const QByteArray dir = m_services.encodedPath();
    ServerProcess::WriteFile(m_services.filePath(QStringLiteral("services.motd")), "Tervalon test services\n");
    const QByteArray config =
        "uplink { host = \"127.0.0.1\"; ipv6 = no; ssl = no; port = " + QByteArray::number(m_ircd.linkPort()) +
        "; password = \"" + m_linkPassword + "\"; }\n"
        "serverinfo { name = \"" + m_servicesName + "\"; description = \"Tervalon test services\"; id = \"0SV\";"
        " pid = \"" + dir + "/anope.pid\"; motd = \"" + dir + "/services.motd\"; }\n"
        "module { name = \"inspircd3\"; }\n"
        "networkinfo { networkname = \"TervalonTest\"; nicklen = 30; userlen = 10; hostlen = 64; chanlen = 64;"
        " modelistsize = 100; vhost_chars = \"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-\";"
        " allow_undotted_vhosts = false; disallow_start_or_end = \".-\"; nick_chars = \"" + HighBytes() + "\"; }\n"
        // InspIRCd's casemapping, or the link is refused. The seed only quiets a warning.
        "options { casemap = \"rfc1459\"; seed = 20251215; readtimeout = 5s; timeoutcheck = 3s;"
        " updatetimeout = 5m; expiretimeout = 30m; warningtimeout = 4h; retrywait = 60s; }\n"
        "mail { usemail = no; }\n"
        "module { name = \"db_flatfile\"; database = \"anope.db\"; fork = no; }\n"
        "module { name = \"enc_sha256\"; }\n"
        "service { nick = \"NickServ\"; user = \"services\"; host = \"" + m_servicesName + "\";"
        " gecos = \"Nickname Registration Service\"; }\n"
        // No e-mail, no waiting after connecting, no nick enforcement that would
        // rename a test client using a registered nick.
        "module { name = \"nickserv\"; client = \"NickServ\"; forceemail = no; regdelay = 0;"
        " defaults = \"ns_secure hide_email hide_mask\"; }\n"
        "module { name = \"ns_register\"; registration = \"none\"; }\n"
        "command { service = \"NickServ\"; name = \"REGISTER\"; command = \"nickserv/register\"; }\n"
        "module { name = \"ns_identify\"; }\n"
        "command { service = \"NickServ\"; name = \"IDENTIFY\"; command = \"nickserv/identify\"; }\n"
        "module { name = \"ns_logout\"; }\n"
        "command { service = \"NickServ\"; name = \"LOGOUT\"; command = \"nickserv/logout\"; }\n"
        "module { name = \"ns_cert\"; }\n"
        "command { service = \"NickServ\"; name = \"CERT\"; command = \"nickserv/cert\"; }\n"
        "module { name = \"m_sasl\"; }\n"
        // The fixture's account may change the certificate list of any account.
        "opertype { name = \"Fixture\"; privs = \"nickserv/access\"; }\n"
        "oper { name = \"" + AdminNick + "\"; type = \"Fixture\"; require_oper = no; }\n";
    ServerProcess::WriteFile(m_services.filePath(QStringLiteral("services.conf")), config);
}

bool ServicesNetwork::registerAccount(const QByteArray &account, const QByteArray &password)
{
    IrcTestClient client;
    if (!client.registerAs(port(), account)) {
        m_error = QStringLiteral("%1 could not register on port %2").arg(QString::fromLatin1(account)).arg(port());
        return false;
    }
    client.send("PRIVMSG NickServ :REGISTER " + password);
    if (!client.waitForLine(IrcTestClient::command("900"), ServerProcess::StartTimeoutMs).isEmpty())
        return true;
    failWithNickServ(client, QStringLiteral("registering %1").arg(QString::fromLatin1(account)));
    return false;
}

bool ServicesNetwork::addCertificate(const QByteArray &account, const QByteArray &sha256Fingerprint)
{
    if (!m_admin || !m_admin->isConnected()) {
        m_error = QStringLiteral("the fixture's client is not connected");
        return false;
    }
    m_admin->send("PRIVMSG NickServ :CERT ADD " + account + " " + sha256Fingerprint);
    // "<fingerprint> added to <account>'s certificate list.", or why not.
    const QByteArray reply = m_admin->waitForLine(NickServNotice, ServerProcess::StartTimeoutMs);
    if (reply.contains(" :\x02" + sha256Fingerprint + "\x02 added to "))
        return true;
    m_error = QStringLiteral("NickServ on CERT ADD: %1").arg(QString::fromLatin1(reply));
    return false;
}

bool ServicesNetwork::stopServices()
{
    m_services.stop();
    if (!m_admin)
        return true;
    // InspIRCd drops the link when it reads the services' last words; until
    // then WHOIS still finds NickServ. Asked at most every RetryPauseMs, so
    // the fixture's client does not flood the server meanwhile.
    QElapsedTimer sinceAsked;
    const bool gone = QTest::qWaitFor(
        [&] {
            if (sinceAsked.isValid() && sinceAsked.elapsed() < RetryPauseMs)
                return false;
            sinceAsked.start();
            return m_admin->whois("NickServ").isEmpty();
        },
        ServicesTimeoutMs);
    if (gone)
        return true;
    m_error = QStringLiteral("the server still knows NickServ %1 ms after the services ended").arg(ServicesTimeoutMs);
    return false;
}

void ServicesNetwork::stop()
{
    m_admin.reset();
    m_services.stop();
    m_ircd.stop();
}

void ServicesNetwork::failWithNickServ(IrcTestClient &client, const QString &what)
{
    // NickServ's notice says why, when it said anything.
    const QByteArray notice = client.waitForLine(NickServNotice, 0);
    m_error = QStringLiteral("%1: %2").arg(what, notice.isEmpty() ? QStringLiteral("no answer from NickServ")
                                                                  : QString::fromLatin1(notice));
}
