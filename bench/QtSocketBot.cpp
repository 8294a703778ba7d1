// SPDX-License-Identifier: GPL-3.0-or-later
#include "QtSocketBot.h"

#include "BenchText.h"

#include <QHostAddress>
#include <QTcpSocket>

// Runs a small IRC client entirely on Qt signals: connecting sends the registration, and arriving
// data is cut into lines that handleLine answers. Numeric 376 triggers the JOIN, and a PRIVMSG
// whose text is a key in the command map gets its replies written to the fixed channel. The
// handlers are connected before connectToHost, so no signal is missed.
QtSocketBot::QtSocketBot(quint16 port, QObject *parent) : QObject(parent), m_socket(new QTcpSocket(this))
{
    m_commands.insert("!rules", {Bench::ReplyOne, Bench::ReplyTwo});
    connect(m_socket, &QTcpSocket::connected, this, [this] {
        m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        m_socket->write(QByteArray("NICK ") + Bench::Nick + "\r\nUSER Tervalon 0 0 :plain Qt\r\n");
    });
    connect(m_socket, &QTcpSocket::readyRead, this, &QtSocketBot::readLines);
    m_socket->connectToHost(QHostAddress::LocalHost, port);
}

void QtSocketBot::readLines()
{
    // An incomplete line stays in the socket's buffer until a later readyRead.
    while (m_socket->canReadLine()) {
        QByteArray line = m_socket->readLine();
        while (line.endsWith('\n') || line.endsWith('\r'))
            line.chop(1);
        handleLine(line);
    }
}

void QtSocketBot::handleLine(const QByteArray &tagged)
{
    // A modern server's tags: skipped whole, never read.
    QByteArrayView line = tagged;
    if (line.startsWith('@')) {
        const qsizetype tagsEnd = line.indexOf(' ');
        line = tagsEnd < 0 ? QByteArrayView() : line.sliced(tagsEnd + 1);
    }
    // ":prefix COMMAND params :text"
    if (!line.startsWith(':'))
        return;
    const qsizetype space = line.indexOf(' ');
    const qsizetype next = space < 0 ? -1 : line.indexOf(' ', space + 1);
    if (next < 0)
        return;
    // In ":s 376 n :End" space is 2 and next is 6, so three bytes from index 3 give "376".
    const QByteArrayView command = line.sliced(space + 1, next - space - 1);
    if (command == "376") {
        m_socket->write(QByteArray("JOIN ") + Bench::Channel + "\r\n");
        return;
    }
    if (command != "PRIVMSG")
        return;
    const qsizetype colon = line.indexOf(" :", next);
    if (colon < 0)
        return;
    // The whole text must equal the key; "!rules now" finds nothing.
    const auto found = m_commands.constFind(line.sliced(colon + 2).toByteArray());
    if (found == m_commands.cend())
        return;
    for (const QByteArray &reply : *found)
        m_socket->write(QByteArray("PRIVMSG ") + Bench::Channel + " :" + reply + "\r\n");
}
