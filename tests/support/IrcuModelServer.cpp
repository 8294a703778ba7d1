// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/IrcuModelServer.h"

#include "tests/support/ServerProcess.h"

namespace {

// Runs a small IRC server on top of the flood model: each accepted socket gets a Client and an
// IrcuFloodModel, and commands reach handle() only when the model hands their line on, so replies
// follow the model's pace. handle() splits the line with Params(), answers through send() and
// relays through sendToChannel(). Clients are raw pointers shared by m_clients and the member
// lists of m_channels, so quit() takes a client out of both before release() deletes it. Nicks and
// channels are looked up in lower case but shown as typed.
QByteArrayList Params(const QByteArray &line, QByteArray *command)
{
    QByteArray text = line;
    while (text.endsWith('\n') || text.endsWith('\r'))
        text.chop(1);
    if (text.startsWith(':')) // a client's own prefix is ignored, as servers do
        text = text.mid(text.indexOf(' ') + 1);
    QByteArrayList params;
    // Only the first " :" starts the trailing parameter, which keeps its spaces: "PRIVMSG #a :hi
    // there" gives "#a" and "hi there". An empty trailing parameter still counts as one.
    const qsizetype colon = text.indexOf(" :");
    const QByteArray trailing = colon >= 0 ? text.mid(colon + 2) : QByteArray();
    const QByteArray head = colon >= 0 ? text.left(colon) : text;
    for (const QByteArray &word : head.split(' '))
        if (!word.isEmpty())
            params += word;
    if (colon >= 0)
        params += trailing;
    *command = params.isEmpty() ? QByteArray() : params.takeFirst().toUpper();
    return params;
}

} // namespace

IrcuModelServer::IrcuModelServer(const Options &options, QObject *parent) : QObject(parent), m_options(options)
{
    connect(&m_server, &QTcpServer::newConnection, this, &IrcuModelServer::accept);
}

IrcuModelServer::~IrcuModelServer()
{
    // Clients are plain pointers that only release() deletes, so those still connected have to be
    // let go here.
    stop();
}

bool IrcuModelServer::start()
{
    m_name = ServerProcess::UniqueName("u");
    // Port 0 lets the system pick a free port, which is read back once listening has succeeded.
    if (!m_server.listen(QHostAddress::LocalHost, 0)) {
        m_error = m_server.errorString();
        return false;
    }
    m_port = m_server.serverPort();
    return true;
}

// Cuts everyone off by reset, with no QUIT relayed. The processed lines of clients still connected
// are not kept, so a test reads them before stopping.
void IrcuModelServer::stop()
{
    m_server.close();
    const QList<Client *> clients = m_clients;
    for (Client *client : clients)
        release(client, true);
    m_clients.clear();
    m_channels.clear();
}

void IrcuModelServer::accept()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        auto *client = new Client;
        client->socket = socket;
        // The model is a child of the socket and goes with it. It defers bytes that have already
        // arrived to the event loop, so the connections made below miss no line.
        client->model = new IrcuFloodModel(socket, socket);
        m_clients += client;
        connect(client->model, &IrcuFloodModel::lineProcessed, this,
                [this, client](const QByteArray &line) { handle(client, line); });
        connect(client->model, &IrcuFloodModel::excessFlood, this, [this, client] {
            // The nick is noted first because quit() deletes the client.
            m_flooded += client->nick;
            quit(client, "Excess Flood");
        });
        connect(socket, &QTcpSocket::disconnected, this, [this, client] { quit(client, "Connection closed"); });
    }
}

QList<IrcuFloodModel::Line> IrcuModelServer::processedLines(const QByteArray &nick) const
{
    // A connected client wins over one that has left under the same nick.
    if (const Client *client = byNick(nick); client && client->model)
        return client->model->processedLines();
    return m_linesOfGone.value(nick.toLower());
}

IrcuModelServer::Client *IrcuModelServer::byNick(const QByteArray &nick) const
{
    // Only registered clients hold a nick; one still logging in neither blocks it nor can be
    // messaged by it.
    for (Client *client : m_clients)
        if (client->registered && client->nick.toLower() == nick.toLower())
            return client;
    return nullptr;
}

QByteArray IrcuModelServer::mask(const Client *client) const
{
    return client->nick + "!~" + client->user + "@127.0.0.1";
}

void IrcuModelServer::send(Client *client, const QByteArray &line)
{
    if (client->socket && client->socket->state() == QAbstractSocket::ConnectedState)
        client->socket->write(line + "\r\n");
}

void IrcuModelServer::sendToChannel(const QByteArray &channel, const QByteArray &line, const Client *except)
{
    for (Client *member : m_channels.value(channel.toLower()))
        if (member != except)
            send(member, line);
}

// Takes the client off the server and tells the others. The pointer is dead afterwards, so callers
// must not touch the client again. A repeated call finds it missing from m_clients and does
// nothing.
void IrcuModelServer::quit(Client *client, const QByteArray &reason)
{
    if (!m_clients.contains(client))
        return;
    m_clients.removeOne(client);
    // Someone who shares several channels with the leaver gets the QUIT line just once.
    QSet<Client *> told;
    for (auto it = m_channels.begin(); it != m_channels.end();) {
        if (it->removeOne(client) && client->registered)
            for (Client *member : *it)
                if (!told.contains(member)) {
                    told.insert(member);
                    send(member, ":" + mask(client) + " QUIT :" + reason);
                }
        // Empty channels are dropped, so the next to join becomes first member and thus operator.
        it = it->isEmpty() ? m_channels.erase(it) : std::next(it);
    }
    // Saved before release() lets the model go; a later leaver with the same nick replaces the
    // entry.
    if (client->model && client->registered)
        m_linesOfGone.insert(client->nick.toLower(), client->model->processedLines());
    release(client, false);
}

// The model may be in the middle of handing on lines: it must not reach the
// client any more once it is gone.
void IrcuModelServer::release(Client *client, bool abort)
{
    if (client->model)
        client->model->disconnect(this);
    if (client->socket) {
        // Closing can emit disconnected, which would otherwise call quit() with a client being
        // deleted.
        client->socket->disconnect(this);
        if (abort)
            client->socket->abort();
        else
            client->socket->disconnectFromHost();
        // Deletion is deferred because this may run inside a signal of the socket or its model,
        // whose code still has to return.
        client->socket->deleteLater();
    }
    delete client;
}

// Reached from NICK or USER, whichever comes second, so the order in which a client sends them
// does not matter.
void IrcuModelServer::greet(Client *client)
{
    client->registered = true;
    const QByteArray to = " " + client->nick;
    const QByteArray me = ":" + m_name + " ";
    send(client, me + "001" + to + " :Welcome to the TervalonTest IRC Network via " + m_name + ", " + client->nick);
    send(client, me + "002" + to + " :Your host is " + m_name + ", running version u2.10.12.19");
    send(client, me + "003" + to + " :This server was created in a test");
    send(client, me + "004" + to + " " + m_name + " u2.10.12.19 dioswkgxRXInP biklmnopstvrDcCNuMT bklov");
    send(client, me + "005" + to + " MAXNICKLEN=15 TOPICLEN=160 AWAYLEN=160 KICKLEN=160 CHANNELLEN=200 MAXCHANNELLEN=200"
                                   " CHANTYPES=#& PREFIX=(ov)@+ STATUSMSG=@+ CHANMODES=b,k,l,imnpstrDducCNMT"
                                   " CASEMAPPING=rfc1459 NETWORK=TervalonTest :are supported by this server");
    send(client, me + "005" + to + " WHOX WALLCHOPS WALLVOICES USERIP CPRIVMSG CNOTICE SILENCE=25 MODES=6 MAXCHANNELS=20"
                                   " MAXBANS=45 NICKLEN=12 :are supported by this server");
    if (m_options.motd) {
        send(client, me + "375" + to + " :- " + m_name + " Message of the Day - ");
        send(client, me + "372" + to + " :- Tervalon test server");
        send(client, me + "376" + to + " :End of /MOTD command.");
    } else {
        send(client, me + "422" + to + " :MOTD File is missing");
    }
}

void IrcuModelServer::handle(Client *client, const QByteArray &line)
{
    QByteArray command;
    const QByteArrayList params = Params(line, &command);
    const QByteArray me = ":" + m_name + " ";
    const QByteArray target = client->nick.isEmpty() ? "*" : client->nick;
    if (command.isEmpty())
        return;
    if (command == "PING") {
        send(client, me + "PONG " + m_name + " :" + params.value(0));
    } else if (command == "PONG") {
    } else if (command == "QUIT") {
        // The ERROR line has to be written before quit(), which closes the socket after pending
        // data and deletes the client.
        send(client, "ERROR :Closing Link: " + target + "[127.0.0.1] (Quit: " + params.value(0) + ")");
        quit(client, "Quit: " + params.value(0));
    } else if (command == "NICK") {
        // Cut to the NICKLEN announced in 005: "VeryLongNickname" becomes "VeryLongNick".
        const QByteArray nick = params.value(0).left(12);
        if (nick.isEmpty()) {
            send(client, me + "431 " + target + " :No nickname given");
        } else if (Client *holder = byNick(nick); holder && holder != client) {
            send(client, me + "433 " + target + " " + nick + " :Nickname is already in use.");
        } else if (client->registered) {
            // Built while the old nick is still set, since the prefix must name the client as
            // others know it.
            const QByteArray change = ":" + mask(client) + " NICK :" + nick;
            send(client, change);
            for (auto it = m_channels.cbegin(); it != m_channels.cend(); ++it)
                if (it->contains(client))
                    sendToChannel(it.key(), change, client);
            client->nick = nick;
        } else {
            client->nick = nick;
            if (!client->user.isEmpty())
                greet(client);
        }
    } else if (command == "USER") {
        if (client->registered) {
            send(client, me + "462 " + target + " :You may not reregister");
        } else if (params.size() < 4) {
            send(client, me + "461 " + target + " USER :Not enough parameters");
        } else {
            client->user = params.value(0).left(10);
            if (!client->nick.isEmpty())
                greet(client);
        }
    } else if (!client->registered) {
        // From here on a nick and user are certain. Before registration, anything not handled
        // above, such as CAP, gets 451.
        send(client, me + "451 " + target + " :Register first.");
    } else if (command == "JOIN") {
        for (const QByteArray &channel : params.value(0).split(',')) {
            if (!channel.startsWith('#') && !channel.startsWith('&')) {
                send(client, me + "403 " + target + " " + channel + " :No such channel");
                continue;
            }
            // The lookup creates a missing channel, and the joiner is added before the relay so
            // that it sees its own JOIN.
            QList<Client *> &members = m_channels[channel.toLower()];
            if (members.contains(client))
                continue;
            members += client;
            const QByteArray join = ":" + mask(client) + " JOIN " + channel;
            sendToChannel(channel, join, nullptr);
            QByteArray names;
            for (const Client *member : members)
                names += (names.isEmpty() ? "" : " ") + QByteArray(member == members.first() ? "@" : "") + member->nick;
            send(client, me + "353 " + target + " = " + channel + " :" + names);
            send(client, me + "366 " + target + " " + channel + " :End of /NAMES list.");
        }
    } else if (command == "PART") {
        const QByteArray channel = params.value(0);
        // This lookup may create an entry for an unknown channel; the check for emptiness below
        // removes it again.
        QList<Client *> &members = m_channels[channel.toLower()];
        if (members.contains(client)) {
            // Sent before the removal, so the one leaving receives the PART too.
            sendToChannel(channel, ":" + mask(client) + " PART " + channel, nullptr);
            members.removeOne(client);
        }
        if (members.isEmpty())
            m_channels.remove(channel.toLower());
    } else if (command == "PRIVMSG" || command == "NOTICE") {
        if (params.size() < 2) {
            send(client, me + "412 " + target + " :No text to send");
            return;
        }
        // Each comma-separated target is served by itself: "#a,bob" can reach bob and still give
        // 404 for #a. The sender gets no copy of a channel message.
        for (const QByteArray &to : params.value(0).split(',')) {
            const QByteArray relayed = ":" + mask(client) + " " + command + " " + to + " :" + params.value(1);
            if (to.startsWith('#') || to.startsWith('&')) {
                if (m_channels.value(to.toLower()).contains(client))
                    sendToChannel(to, relayed, client);
                else
                    send(client, me + "404 " + target + " " + to + " :Cannot send to channel");
            } else if (Client *other = byNick(to)) {
                send(other, relayed);
            } else {
                send(client, me + "401 " + target + " " + to + " :No such nick");
            }
        }
    } else if (command == "WHOIS") {
        // With two parameters the first names a server, so the nick is the second.
        const QByteArray nick = params.value(params.size() > 1 ? 1 : 0);
        if (const Client *other = byNick(nick))
            send(client, me + "311 " + target + " " + other->nick + " ~" + other->user + " 127.0.0.1 * :Tervalon test");
        else
            send(client, me + "401 " + target + " " + nick + " :No such nick");
        send(client, me + "318 " + target + " " + nick + " :End of /WHOIS list.");
    } else if (command == "MODE") {
        // Only a mode change on oneself is echoed, as in "MODE TvBot +i"; channel modes and plain
        // queries get no reply.
        if (params.value(0).toLower() == client->nick.toLower() && params.size() > 1)
            send(client, ":" + client->nick + " MODE " + client->nick + " :" + params.value(1));
    } else {
        send(client, me + "421 " + target + " " + command + " :Unknown command");
    }
}
