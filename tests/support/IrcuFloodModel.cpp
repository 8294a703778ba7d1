// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/IrcuFloodModel.h"

#include <QHostAddress>

IrcuFloodModel::IrcuFloodModel(QTcpSocket *socket, QObject *parent) : QObject(parent), m_socket(socket)
{
    m_clock.start();
    m_retry.setSingleShot(true);
    m_retry.setInterval(RetryMs);
    m_retry.setTimerType(Qt::PreciseTimer); // never early
    connect(&m_retry, &QTimer::timeout, this, [this] { process(m_retryDue); });
    connect(socket, &QTcpSocket::readyRead, this, &IrcuFloodModel::read);
    if (socket->bytesAvailable() > 0)
        QTimer::singleShot(0, this, &IrcuFloodModel::read);
}

// ircu counts the bytes after the command word (the parameters), without the
// line end; a line with no parameters counts its command word.
qint64 IrcuFloodModel::cost(const QByteArray &line)
{
    QByteArray text = line;
    while (text.endsWith('\n') || text.endsWith('\r'))
        text.chop(1);
    qsizetype start = 0;
    while (start < text.size() && text.at(start) == ' ')
        ++start;
    if (start < text.size() && text.at(start) == ':') { // a prefix
        const qsizetype space = text.indexOf(' ', start);
        start = space < 0 ? text.size() : space;
        while (start < text.size() && text.at(start) == ' ')
            ++start;
    }
    const qsizetype space = text.indexOf(' ', start);
    const qsizetype counted = space < 0 ? text.size() - start : text.size() - (space + 1);
    return LineCostMs + counted / BytesPerExtraSecond * 1'000;
}

void IrcuFloodModel::read()
{
    if (!m_socket || m_flooded)
        return;
    const QByteArray bytes = m_socket->readAll();
    if (bytes.isEmpty())
        return;
    const qint64 now = m_clock.elapsed();
    m_since = std::max(m_since, now);
    for (qsizetype i = 0; i < bytes.size(); ++i)
        if (bytes.at(i) == '\n')
            m_arrivals += now;
    m_queue += bytes;
    // ircu looks at the size of the queue before it handles anything of this read.
    if (m_queue.size() > MaxUnprocessed) {
        m_flooded = true;
        m_retry.stop();
        const QByteArray address = m_socket->peerAddress().toString().toLatin1();
        m_socket->write("ERROR :Closing Link: " + m_nick + "[" + address + "] (Excess Flood)\r\n");
        m_socket->flush();
        // Told first, so whoever serves the client sees why before it sees the close.
        emit excessFlood();
        if (m_socket)
            m_socket->disconnectFromHost();
        return;
    }
    process(now);
}

void IrcuFloodModel::process(qint64 now)
{
    qsizetype lf;
    while (!m_flooded && (lf = m_queue.indexOf('\n')) >= 0 && m_since - now < AllowanceMs) {
        const QByteArray line = m_queue.left(lf + 1);
        m_queue.remove(0, lf + 1);
        const qint64 received = m_arrivals.isEmpty() ? now : m_arrivals.takeFirst();
        QByteArray text = line.trimmed();
        if (text.isEmpty())
            continue; // ircu skips empty lines without charge
        m_since += cost(line);
        if (text.startsWith("NICK ")) {
            QByteArray nick = text.mid(5).trimmed();
            if (nick.startsWith(':'))
                nick.remove(0, 1);
            if (!nick.isEmpty())
                m_nick = nick;
        }
        m_processed += Line{line, received, now};
        emit lineProcessed(line);
    }
    if (!m_flooded && m_queue.contains('\n') && !m_retry.isActive()) {
        m_retryDue = now + RetryMs;
        m_retry.start();
    }
}
