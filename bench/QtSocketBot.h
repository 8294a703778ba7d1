// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The peer of Qt's own weight: a bot as one writes it first with QtNetwork,
// a QTcpSocket in the event loop of the thread that makes it, lines taken
// with canReadLine()/readLine(), "!rules" answered from a map in memory, no
// file and no session around it. Run on the bot's thread in the same
// harness, it shows what Qt's socket and event loop cost by themselves.

#include <QByteArray>
#include <QByteArrayList>
#include <QHash>
#include <QObject>

class QTcpSocket;

class QtSocketBot : public QObject
{
    Q_OBJECT
public:
    // Connects to 127.0.0.1:port and registers; joins at the end of the greeting.
    explicit QtSocketBot(quint16 port, QObject *parent = nullptr);

private:
    void readLines();
    void handleLine(const QByteArray &line);

    QTcpSocket *m_socket;
    QHash<QByteArray, QByteArrayList> m_commands;
};
