// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A second IRC client of the test's own, beside the bot: it registers, joins,
// sends raw lines and waits (bounded) for the lines the server relays, handing
// them back whole, without their CR LF, so tests compare complete lines.
// It answers the server's pings by itself. Over TLS it trusts only the
// authority it is given, and may show a client certificate.

#include <QByteArray>
#include <QByteArrayList>
#include <QHostAddress>
#include <QObject>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <functional>

class IrcTestClient : public QObject
{
    Q_OBJECT
public:
    using Match = std::function<bool(const QByteArray &line)>;
    static constexpr int TimeoutMs = 5'000;

    explicit IrcTestClient(QObject *parent = nullptr);

    // Connects to 127.0.0.1:port and registers; true once the greeting has ended.
    bool registerAs(quint16 port, const QByteArray &nick, int timeoutMs = TimeoutMs);
    // The same from another local address, such as ::1.
    bool registerAs(const QHostAddress &address, quint16 port, const QByteArray &nick, int timeoutMs = TimeoutMs);
    // Connects to 127.0.0.1:port without registering, for tests that speak CAP
    // and SASL themselves; true once connected.
    bool connectTo(quint16 port, int timeoutMs = TimeoutMs);
    // The same over TLS, checking the server certificate (for 127.0.0.1) against
    // ca alone; with certificate and key it shows them as its own. True once
    // encrypted.
    bool connectTls(quint16 port, const QSslCertificate &ca, const QSslCertificate &certificate = QSslCertificate(),
                    const QSslKey &key = QSslKey(), int timeoutMs = TimeoutMs);
    // True once the server has confirmed the join (end of the names list).
    bool join(const QByteArray &channel, int timeoutMs = TimeoutMs);
    // The server's WHOIS line 311 about nick ("... 311 me nick user host * :real name").
    QByteArray whois(const QByteArray &nick, int timeoutMs = TimeoutMs);
    // The account that WHOIS shows nick logged in as (numeric 330); empty for none.
    QByteArray whoisAccount(const QByteArray &nick, int timeoutMs = TimeoutMs);

    // Sends one line; CR LF is added.
    void send(const QByteArray &line);

    // Waits until count lines that match have arrived and returns them in arrival
    // order. Lines up to the last one returned are taken; later lines stay for
    // the next wait. When the time runs out it returns the matches so far and
    // takes nothing.
    QByteArrayList waitForLines(const Match &match, int count, int timeoutMs = TimeoutMs);
    QByteArray waitForLine(const Match &match, int timeoutMs = TimeoutMs);

    // Lines sent by nick (":nick!user@host ...").
    static Match from(const QByteArray &nick);
    // Lines with this command word or numeric after the prefix.
    static Match command(const QByteArray &word);

    // The token of the server's 005 lines that is name or begins "name=",
    // as sent ("BOT=B", "SAFELIST"); empty when the server did not send it.
    QByteArray isupport(const QByteArray &name) const;

    // The server's version as its 004 line names it ("ngircd-26.1"); empty before.
    QByteArray version() const { return m_version; }

    QByteArray nick() const { return m_nick; }
    // This client's host as the server sees it (from its welcome line).
    QByteArray host() const { return m_host; }
    bool isConnected() const { return m_socket.state() == QAbstractSocket::ConnectedState; }
    QTcpSocket *socket() { return &m_socket; }

private:
    void read();

    QSslSocket m_socket; // plain TCP until connectTls
    QByteArray m_buffer;
    QByteArrayList m_lines; // received and not yet taken
    QByteArrayList m_isupport; // tokens of every 005 line so far
    QByteArray m_nick;
    QByteArray m_host;
    QByteArray m_version;
};
