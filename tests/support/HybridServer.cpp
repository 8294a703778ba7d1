// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/HybridServer.h"

#include <QFile>

#include <pwd.h>
#include <unistd.h>

namespace {

// Overlays the unpacked /usr/lib on the real one in the namespace unshare made,
// then becomes the server as "nobody". Every step is an exec, so the PID that
// QProcess holds ends up being the server's own.
const QString Launcher = QStringLiteral(
    "mount -t overlay tervalon-ircd-hybrid -o \"lowerdir=$1/usr/lib:/usr/lib\" /usr/lib || exit 90\n"
    "shift\n"
    "exec setpriv --reuid=\"$1\" --regid=\"$2\" --clear-groups \"$3\" -foreground -configfile \"$4/ircd.conf\""
    " -logfile \"$4/ircd.log\" -pidfile \"$4/ircd.pid\" -klinefile \"$4/kline.db\" -dlinefile \"$4/dline.db\""
    " -xlinefile \"$4/xline.db\" -resvfile \"$4/resv.db\"\n");

passwd Nobody()
{
    const passwd *nobody = getpwnam("nobody");
    passwd result{};
    result.pw_uid = nobody ? nobody->pw_uid : 65534;
    result.pw_gid = nobody ? nobody->pw_gid : 65534;
    return result;
}

} // namespace

QString HybridServer::root()
{
    return QStringLiteral(TERVALON_HYBRID_ROOT);
}

HybridServer::HybridServer(const Options &options)
    : ProcessIrcd(QStringLiteral("unshare"), QStringLiteral("ircd.out"), options), m_options(options)
{
}

bool HybridServer::prepare()
{
    const QString binary = root() + QStringLiteral("/usr/sbin/ircd-hybrid");
    if (!QFile::exists(binary)) {
        m_error = QStringLiteral("%1 is missing: run scripts/fetch-ircd-hybrid %2").arg(binary, root());
        return false;
    }
    if (geteuid() != 0) {
        m_error = QStringLiteral("ircd-hybrid needs root here: only a private mount namespace shows it its modules "
                                 "under /usr/lib/ircd-hybrid");
        return false;
    }
    // The server writes its log and databases here as "nobody".
    const passwd nobody = Nobody();
    if (::chown(m_process.encodedPath().constData(), nobody.pw_uid, nobody.pw_gid) != 0) {
        m_error = QStringLiteral("cannot hand %1 to nobody").arg(m_process.path());
        return false;
    }
    return true;
}

bool HybridServer::startOnce()
{
    m_port = ServerProcess::FreePort(m_options.ipv6);
    if (m_port == 0) {
        m_error = QStringLiteral("no free port");
        return false;
    }
    m_name = ServerProcess::UniqueName("h");
    writeConfig();
    const passwd nobody = Nobody();
    if (launch({QStringLiteral("--mount"), QStringLiteral("--propagation"), QStringLiteral("private"),
                QStringLiteral("sh"), QStringLiteral("-c"), Launcher, QStringLiteral("sh"), root(),
                QString::number(nobody.pw_uid), QString::number(nobody.pw_gid),
                root() + QStringLiteral("/usr/sbin/ircd-hybrid"), m_process.path()}))
        return true;
    m_error += QStringLiteral("\n") + m_process.logTail(QStringLiteral("ircd.log"));
    return false;
}

void HybridServer::writeConfig()
{
    const QByteArray port = QByteArray::number(m_port);
    // Debian's own ircd.conf does not load in this version (enable_owner,
    // enable_admin), so this is a whole configuration of its own. sendq, recvq,
    // max_targets and the rest of general { } keep hybrid's defaults.
    QByteArray config =
        "serverinfo {\n"
        "\tname = \"" + m_name + "\";\n"
        "\tdescription = \"Tervalon test server\";\n"
        "\tnetwork_name = \"TervalonTest\";\n"
        "\tnetwork_description = \"Tervalon tests\";\n"
        "\thub = no;\n"
        "};\n"
        "admin {\n\tname = \"Tervalon tests\";\n\tdescription = \"loopback\";\n\temail = \"<tests@tervalon.invalid>\";\n};\n"
        "class {\n"
        "\tname = \"users\";\n"
        "\tnumber_per_ip_local = 1000;\n"
        "\tnumber_per_ip_global = 1000;\n"
        "\tnumber_per_cidr = 1000;\n"
        "\tmax_number = 1000;\n"
        "};\n"
        "listen {\n"
        "\thost = \"127.0.0.1\";\n\tport = " + port + ";\n";
    if (m_options.ipv6)
        config += "\thost = \"::1\";\n\tport = " + port + ";\n";
    config += "};\n"
              "auth {\n\tuser = \"*@*\";\n\tclass = \"users\";\n};\n"
              // A missing file gives 422.
              "motd {\n\tmask = \"*\";\n\tfile = \"" + motdFile(QStringLiteral("ircd.motd")) + "\";\n};\n"
              "general {\n"
              "\tdisable_auth = " + QByteArray(m_options.ident ? "no" : "yes") + ";\n"
              "\tthrottle_time = 0;\n"
              "};\n";
    if (!m_options.bannedMask.isEmpty()) {
        config += "kill {\n\tuser = \"" + m_options.bannedMask + "\";\n\treason = \"" + m_options.banReason + "\";\n};\n";
    }
    ServerProcess::WriteFile(m_process.filePath(QStringLiteral("ircd.conf")), config);
}
