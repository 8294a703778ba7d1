// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/IrcTestClient.h"

#include <QHostAddress>
#include <QSslConfiguration>
#include <QTest>

namespace {
// The word after the prefix of ":prefix WORD ..."; empty for a line without prefix.
QByteArray CommandWord(const QByteArray &line)
{
    // ":srv 001 me :hi" gives "001", while a bare "PING :x" gives nothing, so command("PING") does
    // not match it.
    if (!line.startsWith(':'))
        return {};
    const QByteArrayList words = line.split(' ');
    return words.size() > 1 ? words.at(1) : QByteArray();
}
} // namespace

IrcTestClient::IrcTestClient(QObject *parent) : QObject(parent)
{
    // Lines arrive only while the event loop runs, which the qWaitFor() calls see to.
    connect(&m_socket, &QTcpSocket::readyRead, this, &IrcTestClient::read);
}

bool IrcTestClient::registerAs(quint16 port, const QByteArray &nick, int timeoutMs)
{
    return registerAs(QHostAddress::LocalHost, port, nick, timeoutMs);
}

bool IrcTestClient::registerAs(const QHostAddress &address, quint16 port, const QByteArray &nick, int timeoutMs)
{
    m_nick = nick;
    m_socket.connectToHost(address, port);
    if (!QTest::qWaitFor([this] { return isConnected(); }, timeoutMs))
        return false;
    send("NICK " + nick);
    send("USER tester 0 0 :Tervalon test client");
    const QByteArray welcome = waitForLine(command("001"), timeoutMs);
    // ircu's welcome names no mask: the host stays unknown there.
    m_host = welcome.contains('@') ? welcome.mid(welcome.lastIndexOf('@') + 1) : QByteArray();
    // 376 ends the message of the day and 422 says there is none. Waiting for either also takes
    // the numerics before it out of the queue, so later waits do not meet them.
    const Match end = [](const QByteArray &line) {
        const QByteArray word = CommandWord(line);
        return word == "376" || word == "422";
    };
    return !welcome.isEmpty() && !waitForLine(end, timeoutMs).isEmpty();
}

bool IrcTestClient::connectTo(quint16 port, int timeoutMs)
{
    m_socket.connectToHost(QHostAddress::LocalHost, port);
    return QTest::qWaitFor([this] { return isConnected(); }, timeoutMs);
}

bool IrcTestClient::connectTls(quint16 port, const QSslCertificate &ca, const QSslCertificate &certificate,
                               const QSslKey &key, int timeoutMs)
{
    // Starts from the socket's present configuration to keep its other settings. The CA,
    // certificate and key must be in place before the handshake begins.
    QSslConfiguration tls = m_socket.sslConfiguration();
    tls.setCaCertificates({ca});
    tls.setLocalCertificate(certificate);
    tls.setPrivateKey(key);
    m_socket.setSslConfiguration(tls);
    m_socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
    return QTest::qWaitFor([this] { return m_socket.isEncrypted(); }, timeoutMs);
}

bool IrcTestClient::join(const QByteArray &channel, int timeoutMs)
{
    // 366 ends the list of names sent after a successful join. A refusal without it runs to the
    // timeout and gives false.
    send("JOIN " + channel);
    return !waitForLine(command("366"), timeoutMs).isEmpty();
}

QByteArray IrcTestClient::whois(const QByteArray &nick, int timeoutMs)
{
    send("WHOIS " + nick);
    // 401 is the answer for an unknown nick; without it here, such a query would wait out the
    // whole timeout.
    const QByteArray found = waitForLine(
        [](const QByteArray &line) { return CommandWord(line) == "311" || CommandWord(line) == "401"; }, timeoutMs);
    waitForLine(command("318"), timeoutMs); // the end of the answer, so it leaves nothing behind
    return CommandWord(found) == "311" ? found : QByteArray();
}

QByteArray IrcTestClient::whoisAccount(const QByteArray &nick, int timeoutMs)
{
    send("WHOIS " + nick);
    // ":server 330 me nick account :is logged in as", before the end (318).
    const QByteArray found = waitForLine(
        [](const QByteArray &line) { return CommandWord(line) == "330" || CommandWord(line) == "318"; }, timeoutMs);
    // When 318 came first there is no account, and that line is already taken, so there is nothing
    // more to wait for.
    if (CommandWord(found) != "330")
        return {};
    waitForLine(command("318"), timeoutMs);
    return found.split(' ').value(4);
}

void IrcTestClient::send(const QByteArray &line)
{
    m_socket.write(line + "\r\n");
    m_socket.flush();
}

QByteArrayList IrcTestClient::waitForLines(const Match &match, int count, int timeoutMs)
{
    QByteArrayList found;
    // Kept between polls, so each line is matched once, however often the condition runs.
    qsizetype taken = 0; // lines looked at so far
    (void)QTest::qWaitFor([&] {
        for (; taken < m_lines.size() && found.size() < count; ++taken)
            if (match(m_lines.at(taken)))
                found += m_lines.at(taken);
        return found.size() >= count;
    }, timeoutMs);
    // Success drops everything up to the last match, other lines included: waiting for B in A, B,
    // C leaves C. After a timeout the queue stays as it was, and the caller gets the matches found
    // so far.
    if (found.size() >= count)
        m_lines.remove(0, taken);
    return found;
}

QByteArray IrcTestClient::waitForLine(const Match &match, int timeoutMs)
{
    // Empty after a timeout, as value(0) of an empty list is.
    return waitForLines(match, 1, timeoutMs).value(0);
}

QByteArray IrcTestClient::isupport(const QByteArray &name) const
{
    // The '=' keeps "NICK" from matching "NICKLEN=30". The first token that fits wins.
    for (const QByteArray &token : m_isupport)
        if (token == name || token.startsWith(name + '='))
            return token;
    return {};
}

IrcTestClient::Match IrcTestClient::from(const QByteArray &nick)
{
    // The "!" keeps "Bob" from matching "Bobby", and leaves out lines whose prefix is a bare name.
    // Case counts.
    return [prefix = ":" + nick + "!"](const QByteArray &line) { return line.startsWith(prefix); };
}

IrcTestClient::Match IrcTestClient::command(const QByteArray &word)
{
    return [word](const QByteArray &line) { return CommandWord(line) == word; };
}

void IrcTestClient::read()
{
    m_buffer += m_socket.readAll();
    qsizetype lf;
    // One read may bring several lines or part of one; an unfinished line stays in the buffer
    // until the rest comes.
    while ((lf = m_buffer.indexOf('\n')) >= 0) {
        QByteArray line = m_buffer.left(lf);
        m_buffer.remove(0, lf + 1);
        if (line.endsWith('\r'))
            line.chop(1);
        // Answered here, so the connection stays up during any wait. "PING :abc" gives "PONG
        // :abc", and the PING is still queued below.
        if (line.startsWith("PING "))
            send("PONG " + line.mid(5));
        if (CommandWord(line) == "004") // ":server 004 nick server version umodes cmodes"
            m_version = line.split(' ').value(4);
        if (CommandWord(line) == "005") {
            // ":server 005 nick TOKEN TOKEN... :are supported by this server"
            const qsizetype end = line.indexOf(" :", 1);
            // The first three words are prefix, 005 and nick, so ":srv 005 me A B=1 :are
            // supported" adds A and B=1. A server may send several such lines, hence the
            // appending.
            const QByteArrayList words = line.left(end < 0 ? line.size() : end).split(' ');
            m_isupport += words.mid(3);
        }
        m_lines += line;
    }
}
