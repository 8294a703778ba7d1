// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/ZncServer.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTcpSocket>

#include <pwd.h>
#include <unistd.h>

namespace {
// ZNC's own salts are 20 characters of these.
QByteArray Salt()
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QByteArray salt;
    // sizeof counts the closing NUL, so 63 - 1 = 62 characters remain; bounded() excludes its
    // limit, giving indexes 0 to 61.
    for (int i = 0; i < 20; ++i)
        salt += letters[QRandomGenerator::global()->bounded(int(sizeof letters - 1))];
    return salt;
}

// Gives the folder and what lies below it to nobody. The list doubles as a work queue: each path
// is chowned, then its entries are appended for later rounds, which is why the loop uses an index
// and asks for size() each time. It ends after 100 paths at the latest.
bool HandToNobody(const QString &root)
{
    const passwd *nobody = getpwnam("nobody");
    const uid_t uid = nobody ? nobody->pw_uid : 65534;
    const gid_t gid = nobody ? nobody->pw_gid : 65534;
    QStringList paths{root};
    for (int i = 0; i < paths.size() && i < 100; ++i) {
        if (::chown(QFile::encodeName(paths[i]).constData(), uid, gid) != 0)
            return false;
        for (const QFileInfo &entry : QDir(paths[i]).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
            paths += entry.filePath();
    }
    return true;
}
} // namespace

// The program launched is setpriv, which replaces itself with znc by exec, so the PID stays the
// same and stopping the process stops ZNC.
ZncServer::ZncServer(const Options &options) : m_options(options), m_process(QStringLiteral("setpriv"), QStringLiteral("znc.out"))
{
}

QByteArray ZncServer::PasswordHash(const QByteArray &password, const QByteArray &salt)
{
    return "sha256#" + QCryptographicHash::hash(password + salt, QCryptographicHash::Sha256).toHex() + '#' + salt + '#';
}

// Built anew for each launch, so it holds the current m_port. The salt changes each time too, but
// the password still matches because the salt is stored beside the hash.
QByteArray ZncServer::config() const
{
    const bool tls = !m_options.tlsCertFile.isEmpty() && !m_options.tlsKeyFile.isEmpty();
    return "Version = 1.8.2\n"
           "ConnectDelay = 1\n"
           "ServerThrottle = 0\n"
           "<Listener tests>\n"
           "\tPort = " + QByteArray::number(m_port) + "\n"
           "\tIPv4 = true\n"
           "\tIPv6 = false\n"
           "\tHost = 127.0.0.1\n"
           "\tSSL = " + (tls ? "true" : "false") + "\n"
           "\tAllowWeb = false\n"
           "</Listener>\n"
           "<User " + m_options.user + ">\n"
           "\tPass = " + PasswordHash(m_options.password, Salt()) + "\n"
           "\tNick = " + m_options.nick + "\n"
           "\tAltNick = " + m_options.nick + "_\n"
           "\tIdent = " + m_options.user + "\n"
           "\tRealName = ZNC of the tests\n"
           "\tBuffer = 50\n"
           "\tAutoClearChanBuffer = true\n"
           "\tMaxJoins = 0\n"
           "\t<Network " + m_options.network + ">\n"
           "\t\tFloodRate = -1.00\n"
           "\t\tServer = 127.0.0.1 " + QByteArray::number(m_options.ircPort) + "\n"
           "\t\t<Chan " + m_options.channel + ">\n"
           "\t\t</Chan>\n"
           "\t</Network>\n"
           "</User>\n";
}

bool ZncServer::start()
{
    QString why;
    if (!m_process.hasFolder(&why)) {
        m_error = why;
        return false;
    }
    // Each attempt picks another port, as the one found may be taken before ZNC binds it. stop()
    // clears away a ZNC that was launched but never became ready. After the last attempt, m_error
    // holds that attempt's reason.
    for (int attempt = 0; attempt < ServerProcess::StartAttempts; ++attempt) {
        if (startOnce())
            return true;
        m_process.stop();
    }
    return false;
}

bool ZncServer::restart()
{
    m_process.stop();
    // One attempt only, as a retry on another port would lose the clients. It needs an earlier
    // start(): until then m_port is 0 and startOnce() fails.
    return startOnce(true);
}

bool ZncServer::startOnce(bool samePort)
{
    if (!samePort)
        m_port = ServerProcess::FreePort();
    if (m_port == 0) {
        m_error = QStringLiteral("no free port");
        return false;
    }
    const QString dir = m_process.path();
    if (!QDir(dir).mkpath(QStringLiteral("configs"))
        || !ServerProcess::WriteFile(m_process.filePath(QStringLiteral("configs/znc.conf")), config())) {
        m_error = QStringLiteral("cannot write the configuration in %1").arg(dir);
        return false;
    }
    // ZNC reads key and certificate from one file, znc.pem in its data folder, so the two are
    // joined. A certificate path without a key path fails here, because the key cannot be opened.
    if (!m_options.tlsCertFile.isEmpty()) {
        QFile cert(m_options.tlsCertFile);
        QFile key(m_options.tlsKeyFile);
        if (!cert.open(QIODevice::ReadOnly) || !key.open(QIODevice::ReadOnly)
            || !ServerProcess::WriteFile(m_process.filePath(QStringLiteral("znc.pem")), key.readAll() + cert.readAll())) {
            m_error = QStringLiteral("cannot write znc.pem in %1").arg(dir);
            return false;
        }
    }
    QStringList arguments;
    // The handover has to follow the writing of the files above, so that they too belong to nobody
    // when ZNC opens them. setpriv wants a choice about supplementary groups along with --regid,
    // hence --clear-groups.
    if (::geteuid() == 0) {
        if (!HandToNobody(dir)) {
            m_error = QStringLiteral("cannot hand %1 to nobody").arg(dir);
            return false;
        }
        arguments = {QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"), QStringLiteral("--clear-groups")};
    } else {
        // Ends setpriv's own options with no change of user, so znc runs as the current one.
        arguments = {QStringLiteral("--")};
    }
    arguments += {QStringLiteral("znc"), QStringLiteral("--datadir"), dir, QStringLiteral("--foreground")};
    if (!m_process.launch(arguments, &m_error))
        return false;
    if (waitUntilListening())
        return true;
    // waitUntilListening() has set a new reason before each false return, so the log's tail is
    // added to that and not to an older error.
    m_error += QStringLiteral("\n") + m_process.logTail();
    return false;
}

// ZNC answers nothing before a login but CAP: a CAP LS from irc.znc.in says
// the listener is ZNC's and up.
bool ZncServer::waitUntilListening()
{
    const bool tls = !m_options.tlsCertFile.isEmpty();
    const QDeadlineTimer deadline(ServerProcess::StartTimeoutMs);
    while (!deadline.hasExpired()) {
        // Checked in each round so that a ZNC that has ended is reported at once, not after the
        // whole timeout.
        if (!m_process.isRunning()) {
            m_error = m_process.endedText();
            return false;
        }
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, m_port);
        if (probe.waitForConnected(250)) {
            if (tls)
                return true; // a TLS listener takes the connection once it listens
            probe.write("CAP LS 302\r\n");
            QByteArray answer;
            // Reading ends at the first newline, after 100 ms without data, or after 20 reads, so
            // one probe takes about two seconds at most.
            for (int reads = 0; reads < 20 && !answer.contains('\n') && probe.waitForReadyRead(100); ++reads)
                answer += probe.readAll();
            // An answer without this prefix, an empty one included, ends the wait without using up
            // the deadline, and start() then goes on to its next attempt.
            if (answer.startsWith(":irc.znc.in CAP "))
                return true;
            m_error = QStringLiteral("port %1 answered by someone else: %2").arg(m_port).arg(QString::fromLatin1(answer));
            return false;
        }
        m_process.pauseUnlessEnded(50);
    }
    m_error = QStringLiteral("ZNC did not listen on port %1 in time").arg(m_port);
    return false;
}
