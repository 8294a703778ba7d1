// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The ircu model as a server of its own, for tests that run one case on every
// server (TestIrcd): a small IRC server inside the test on 127.0.0.1 whose
// every client is read through IrcuFloodModel. It knows just enough IRC for a
// bot and a test client to meet: registration with an ircu-like greeting
// (004 "u2.10.12.19", 005 NICKLEN=12), PING, NICK (433 when taken), JOIN (the
// first joiner is operator), PART, PRIVMSG and NOTICE to a channel or a nick,
// WHOIS (311, 318; 401), MODE on oneself, QUIT. Other commands get 421.

#include "tests/support/IrcuFloodModel.h"
#include "tests/support/TestIrcd.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>

class IrcuModelServer : public QObject, public TestIrcd
{
    Q_OBJECT
public:
    struct Options
    {
        // With a MOTD the greeting ends with 376; without one it sends 422.
        bool motd = true;
    };

    IrcuModelServer() : IrcuModelServer(Options()) {}
    explicit IrcuModelServer(const Options &options, QObject *parent = nullptr);
    ~IrcuModelServer() override;

    bool start() override;
    void stop() override;
    bool isRunning() const override { return m_server.isListening(); }
    quint16 port() const override { return m_port; }
    QByteArray name() const override { return m_name; }
    qint64 pid() const override { return 0; }
    QString errorString() const override { return m_error; }

    // The lines the model handled from the client registered as nick, with times.
    QList<IrcuFloodModel::Line> processedLines(const QByteArray &nick) const;
    // Nicks closed for Excess Flood so far.
    QByteArrayList floodedNicks() const { return m_flooded; }

private:
    struct Client
    {
        QPointer<QTcpSocket> socket;
        QPointer<IrcuFloodModel> model;
        QByteArray nick;
        QByteArray user;
        bool registered = false;
    };

    void accept();
    void handle(Client *client, const QByteArray &line);
    void greet(Client *client);
    void send(Client *client, const QByteArray &line);
    void sendToChannel(const QByteArray &channel, const QByteArray &line, const Client *except);
    void quit(Client *client, const QByteArray &reason);
    // Cuts the client off and lets its socket go: reset (abort) or closed
    // after what is written.
    void release(Client *client, bool abort);
    QByteArray mask(const Client *client) const;
    Client *byNick(const QByteArray &nick) const;

    Options m_options;
    QTcpServer m_server;
    quint16 m_port = 0;
    QByteArray m_name;
    QString m_error;
    QList<Client *> m_clients;
    QHash<QByteArray, QList<Client *>> m_channels; // lower-cased name -> members, first is operator
    QHash<QByteArray, QList<IrcuFloodModel::Line>> m_linesOfGone;
    QByteArrayList m_flooded;
};
