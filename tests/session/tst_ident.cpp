// SPDX-License-Identifier: GPL-3.0-or-later
#include "bot/IdentResponder.h"
#include "common/AppError.h"
#include "tests/support/BotUnderTest.h"
#include "tests/support/NothingMore.h"
#include "tests/support/ScriptedServer.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <memory>
#include <sys/socket.h>
#include <vector>

// The ident service on a free port: what it answers, when it hangs up, and how
// it holds up against many silent connections.
class TestIdent : public QObject
{
    Q_OBJECT
private slots:
    void reply_data();
    void reply();
    void closedWithoutReply_data();
    void closedWithoutReply();
    void requestThenHalfClose_data();
    void requestThenHalfClose();
    void eachConnectionAnsweredOnItself();
    void oldestClosedBeyondSixteen();
    void listenerLifecycle_data();
    void listenerLifecycle();
    void silentFloodKeepsBotAnswering();
    void failureOf_data();
    void failureOf();
    void failureOfStart();
};

namespace {

// RFC 1413 ends the reply with CR LF; some servers' ident helpers wait for the CR.
const QByteArray Reply = " : USERID : Tervalon : Tervalon\r\n";

// An ident client such as an IRC server runs: it records what comes back and
// whether the other side hung up.
class IdentClient : public QObject
{
public:
    explicit IdentClient(quint16 port)
    {
        connect(&socket, &QTcpSocket::connected, this, [this] { connected = true; });
        connect(&socket, &QTcpSocket::readyRead, this, [this] { received += socket.readAll(); });
        connect(&socket, &QTcpSocket::disconnected, this, [this] { closed = true; });
        // connectToHost() just starts the connection, and the handlers above run from the event
        // loop. A test therefore has to wait, with a QTRY macro for instance, before it looks at
        // connected, received or closed.
        socket.connectToHost(QHostAddress::LocalHost, port);
    }
    void write(const QByteArray &bytes)
    {
        socket.write(bytes);
        // Hands the bytes to the system now rather than at a later turn of the event loop.
        // requestThenHalfClose() relies on this: it shuts the sending side right after write(),
        // and bytes still in Qt's buffer could not go out after that.
        socket.flush();
    }

    QTcpSocket socket;
    QByteArray received;
    // Not reset when the connection ends, so a client that was taken and then dropped still counts
    // as connected; the wait in silentFloodKeepsBotAnswering() depends on that.
    bool connected = false;
    bool closed = false;
};

} // namespace

void TestIdent::reply_data()
{
    QTest::addColumn<QByteArrayList>("pieces");
    QTest::addColumn<QByteArray>("reply");

    QTest::newRow("CR LF") << QByteArrayList{"51410 , 6667\r\n"} << "51410 , 6667" + Reply;
    QTest::newRow("bare LF") << QByteArrayList{"51410 , 6667\n"} << "51410 , 6667" + Reply;
    QTest::newRow("two pieces") << QByteArrayList{"51410 , ", "6667\r\n"} << "51410 , 6667" + Reply;
    // The CR alone does not complete the request: reply() expects 200 ms of silence after the
    // first piece, and the answer comes with the LF.
    QTest::newRow("split between CR and LF") << QByteArrayList{"51410 , 6667\r", "\n"} << "51410 , 6667" + Reply;
    QTest::newRow("more after the line") << QByteArrayList{"6000 , 113\r\nnoise"} << "6000 , 113" + Reply;
    QTest::newRow("empty line") << QByteArrayList{"\r\n"} << Reply;
    // The length 8 is given because the text holds a NUL, at which a plain string would end.
    // Without that byte "1 ," and " 2" join to "1 , 2".
    QTest::newRow("NUL dropped") << QByteArrayList{QByteArray("1 ,\0 2\r\n", 8)} << "1 , 2" + Reply;
    // The cap counts what stands before the line end: these 1024 bytes are answered although the
    // LF makes 1025, while 1025 without a line end are refused in closedWithoutReply().
    QTest::newRow("1 KiB request") << QByteArrayList{QByteArray(1024, '7') + '\n'} << QByteArray(1024, '7') + Reply;
}

void TestIdent::reply()
{
    QFETCH(QByteArrayList, pieces);
    QFETCH(QByteArray, reply);

    IdentResponder ident(0);
    ident.start();
    IdentClient client(ident.serverPort());
    QTRY_COMPARE(ident.connectionCount(), 1);
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        client.write(pieces.at(i));
        if (i + 1 < pieces.size()) { // no answer to half a request
            QSignalSpy read(&client.socket, &QIODevice::readyRead);
            QVERIFY(NothingMore(read, 200));
        }
    }
    QTRY_VERIFY(client.closed);
    // Compared after the close, when nothing more can arrive, so a second answer or an echo of the
    // bytes behind the line would show here.
    QCOMPARE(client.received, reply);
    QCOMPARE(ident.connectionCount(), 0);
}

void TestIdent::closedWithoutReply_data()
{
    QTest::addColumn<QByteArrayList>("pieces");
    QTest::addColumn<int>("timeoutMs");

    // Nothing but the timeout ends this row and the next, so it is cut to 300 ms: longer than the
    // 100 ms of silence checked after a piece, far shorter than the 5 s allowed for the close.
    QTest::newRow("silent") << QByteArrayList{} << 300;
    QTest::newRow("no line end") << QByteArrayList{"51410 , 6667"} << 300;
    // With the usual 10 s, only the size cap can close these within the wait below.
    QTest::newRow("over 1 KiB") << QByteArrayList{QByteArray(1025, '7')} << IdentResponder::TimeoutMs;
    // Neither piece passes the cap alone, but 600 + 600 is 1200 bytes, so the count has to run
    // across pieces. The line end in the second one does not rescue the request.
    QTest::newRow("over 1 KiB in pieces") << QByteArrayList{QByteArray(600, '7'), QByteArray(600, '8') + "\r\n"}
                                          << IdentResponder::TimeoutMs;
}

void TestIdent::closedWithoutReply()
{
    QFETCH(QByteArrayList, pieces);
    QFETCH(int, timeoutMs);

    IdentResponder ident(0);
    ident.setTimeout(timeoutMs);
    ident.start();
    IdentClient client(ident.serverPort());
    QTRY_COMPARE(ident.connectionCount(), 1);
    for (const QByteArray &piece : pieces) {
        client.write(piece);
        QSignalSpy read(&client.socket, &QIODevice::readyRead);
        QVERIFY(NothingMore(read, 100));
    }
    QTRY_VERIFY_WITH_TIMEOUT(client.closed, 5000);
    QCOMPARE(client.received, QByteArray());
    QCOMPARE(ident.connectionCount(), 0);
    QVERIFY(ident.isListening());
}

void TestIdent::requestThenHalfClose_data()
{
    QTest::addColumn<bool>("beforeAccept");
    QTest::newRow("after the listener took the connection") << false;
    QTest::newRow("before the listener took it") << true;
}

void TestIdent::requestThenHalfClose()
{
    // A client may shut its sending side once its query is out; it still reads the answer.
    IdentResponder ident(0);
    ident.start();
    IdentClient client(ident.serverPort());
    QFETCH(bool, beforeAccept);
    // connected can turn true as soon as the system completes the handshake, without the responder
    // having accepted. The query and the end of input may then both be waiting when it does
    // accept; in the other row the responder already holds the connection.
    if (beforeAccept)
        QTRY_VERIFY(client.connected);
    else
        QTRY_COMPARE(ident.connectionCount(), 1);
    client.write("51410 , 6667\r\n");
    // QTcpSocket has no call to close just the sending side, so the descriptor is shut directly.
    // The responder can see the end of input while its answer still has to go out.
    QCOMPARE(::shutdown(int(client.socket.socketDescriptor()), SHUT_WR), 0);
    QTRY_VERIFY(client.closed);
    QCOMPARE(client.received, "51410 , 6667" + Reply);
    QCOMPARE(ident.connectionCount(), 0);
}

void TestIdent::eachConnectionAnsweredOnItself()
{
    IdentResponder ident(0);
    ident.start();
    IdentClient first(ident.serverPort());
    QTRY_COMPARE(ident.connectionCount(), 1);
    IdentClient second(ident.serverPort());
    // Both are held before either asks, and the later one asks first: an answer given by order of
    // arrival, or to both, would reach the wrong client.
    QTRY_COMPARE(ident.connectionCount(), 2);

    second.write("2000 , 6667\r\n");
    QTRY_VERIFY(second.closed);
    QCOMPARE(second.received, "2000 , 6667" + Reply);
    QCOMPARE(first.received, QByteArray());
    QVERIFY(!first.closed);

    first.write("1000 , 6667\r\n");
    QTRY_VERIFY(first.closed);
    QCOMPARE(first.received, "1000 , 6667" + Reply);
}

void TestIdent::oldestClosedBeyondSixteen()
{
    IdentResponder ident(0);
    ident.start();
    std::vector<std::unique_ptr<IdentClient>> clients;
    // Opens one client more than the limit. With a limit of 16, rounds i = 15 and i = 16 both
    // expect a count of 16. Waiting in each round fixes the order of arrival, so clients.front()
    // is the oldest.
    for (int i = 0; i <= IdentResponder::MaxConnections; ++i) {
        clients.push_back(std::make_unique<IdentClient>(ident.serverPort()));
        QTRY_VERIFY(clients.back()->connected);
        QTRY_COMPARE(ident.connectionCount(), qMin(i + 1, IdentResponder::MaxConnections));
    }
    // The count was already at the limit before the last client came, so it does not prove that
    // the oldest has been dropped; this wait does.
    QTRY_VERIFY(clients.front()->closed);
    QCOMPARE(clients.front()->received, QByteArray());
    for (std::size_t i = 1; i < clients.size(); ++i)
        QVERIFY2(!clients[i]->closed, qPrintable(QStringLiteral("connection %1 closed").arg(i)));

    // The ones held are still served, the newest included.
    clients.back()->write("17 , 6667\r\n");
    QTRY_VERIFY(clients.back()->closed);
    QCOMPARE(clients.back()->received, "17 , 6667" + Reply);
    clients[1]->write("2 , 6667\r\n");
    QTRY_VERIFY(clients[1]->closed);
    QCOMPARE(clients[1]->received, "2 , 6667" + Reply);
}

void TestIdent::listenerLifecycle_data()
{
    QTest::addColumn<QByteArray>("event"); // what happens after going online
    QTest::addColumn<bool>("listening");

    QTest::newRow("greeting ends with 376") << QByteArray("376") << false;
    QTest::newRow("greeting ends with 422") << QByteArray("422") << false;
    QTest::newRow("Offline before the greeting") << QByteArray("offline") << false;
    QTest::newRow("server closes before the greeting") << QByteArray("close") << true;
    QTest::newRow("reset before the greeting") << QByteArray("reset") << true;
}

void TestIdent::listenerLifecycle()
{
    QFETCH(QByteArray, event);
    QFETCH(bool, listening);

    ScriptedServer server;
    BotUnderTest bot("127.0.0.1", server.port());
    IdentResponder *ident = bot.session.identServer();
    QVERIFY(!ident->isListening());
    bot.session.OnlineButtonClick();
    // Checked without waiting: the listener has to be up by the time OnlineButtonClick() returns,
    // ahead of any query the server might make about the new connection.
    QVERIFY(ident->isListening());
    QVERIFY(server.waitForConnection());

    // A query still open when the listener stops is closed with it.
    IdentClient held(ident->serverPort());
    QTRY_COMPARE(ident->connectionCount(), 1);

    if (event == "offline") {
        bot.session.OfflineButtonClick();
    } else if (event == "close" || event == "reset") {
        event == "close" ? server.close() : server.reset();
        QTRY_VERIFY(!bot.session.isConnected());
    } else {
        server.write(":srv " + event + " TvBot :End\r\n");
        // The JOIN shows that the bot has handled the numeric, so the listener's state can be read
        // at once below.
        QTRY_VERIFY(server.received().endsWith("JOIN #tervalon\r\n"));
    }
    QCOMPARE(ident->isListening(), listening);
    // A waiting compare, since the close reaches held through the event loop. Where the listener
    // stays up it can pass at once; the answer to held further down then shows that the connection
    // survived.
    QTRY_COMPARE(held.closed, !listening);
    QCOMPARE(held.received, QByteArray());

    if (listening) {
        // The next Online finds the listener up and leaves it so.
        bot.session.OnlineButtonClick();
        QVERIFY(ident->isListening());
        QVERIFY(server.waitForConnection());
        QCOMPARE(server.connectionCount(), 2);
        held.write("1 , 2\r\n");
        QTRY_COMPARE(held.received, "1 , 2" + Reply);
    }
    QCoreApplication::processEvents();
    QCOMPARE(bot.errors(), QStringList());
}

void TestIdent::silentFloodKeepsBotAnswering()
{
    constexpr int Total = 2000;
    constexpr int Batch = 40; // within the listener's backlog, so no connect waits for a retry
    constexpr int PingEvery = 10; // batches

    ScriptedServer server;
    BotUnderTest bot("127.0.0.1", server.port());
    // The script does not send 376 or 422, so the greeting stays unfinished and the ident listener
    // stays up, as listenerLifecycle() requires.
    bot.session.OnlineButtonClick();
    QVERIFY(server.waitForConnection());
    QTRY_VERIFY(!server.received().isEmpty());
    // Clears the login lines, so that each PONG below can be compared with the whole of what was
    // received.
    server.takeReceived();
    IdentResponder *ident = bot.session.identServer();

    std::vector<std::unique_ptr<IdentClient>> open;
    int opened = 0;
    int pings = 0;
    for (int batch = 0; opened < Total; ++batch) {
        for (int i = 0; i < Batch && opened < Total; ++i, ++opened)
            open.push_back(std::make_unique<IdentClient>(ident->serverPort()));
        // 2000 clients in batches of 40 make 50 batches: pings go out in batches 0, 10, 20, 30 and
        // 40, and in batch 49, where opened reaches Total.
        if (batch % PingEvery == 0 || opened == Total) {
            // Mid-flood, with connections still arriving.
            const QByteArray token = "flood" + QByteArray::number(++pings);
            server.write("PING :" + token + "\r\n");
            QTRY_COMPARE_WITH_TIMEOUT(server.received(), "PONG " + token + "\r\n", 1000);
            server.takeReceived();
        }
        QVERIFY(QTest::qWaitFor([&] {
            return std::all_of(open.begin(), open.end(), [](const auto &c) { return c->connected; });
        }, 10'000));
        QVERIFY(ident->connectionCount() <= IdentResponder::MaxConnections);
        // The attacker lets go of what the bot has closed; the rest stay silent and open.
        std::erase_if(open, [](const auto &c) { return c->closed; });
    }
    QTRY_COMPARE(ident->connectionCount(), IdentResponder::MaxConnections);
    QVERIFY(ident->isListening());
    QVERIFY(bot.session.isConnected());

    // A real query still gets its answer.
    IdentClient query(ident->serverPort());
    // The responder is full of silent clients at this point, so one of them has to give way before
    // this query can be held.
    QTRY_VERIFY(query.connected);
    query.write("51410 , 6667\r\n");
    QTRY_VERIFY(query.closed);
    QCOMPARE(query.received, "51410 , 6667" + Reply);
}

// Which failure to listen is which: a held port is worth waiting for, a
// refused one is not.
void TestIdent::failureOf_data()
{
    QTest::addColumn<QAbstractSocket::SocketError>("error");
    QTest::addColumn<IdentResponder::Failure>("failure");
    QTest::newRow("not permitted (no root, no capability)")
        << QAbstractSocket::SocketAccessError << IdentResponder::Failure::NotPermitted;
    QTest::newRow("held by another program") << QAbstractSocket::AddressInUseError << IdentResponder::Failure::InUse;
    QTest::newRow("no such address") << QAbstractSocket::SocketAddressNotAvailableError << IdentResponder::Failure::Other;
    QTest::newRow("out of resources") << QAbstractSocket::SocketResourceError << IdentResponder::Failure::Other;
    QTest::newRow("unknown") << QAbstractSocket::UnknownSocketError << IdentResponder::Failure::Other;
}

void TestIdent::failureOf()
{
    QFETCH(QAbstractSocket::SocketError, error);
    QFETCH(IdentResponder::Failure, failure);
    QCOMPARE(IdentResponder::FailureOf(error), failure);
}

// start() keeps what went wrong, and forgets it once listening.
void TestIdent::failureOfStart()
{
    QTcpServer holder;
    QVERIFY(holder.listen(QHostAddress::Any, 0));
    IdentResponder ident(holder.serverPort());
    QVERIFY_THROWS_EXCEPTION(AppError, ident.start());
    QCOMPARE(ident.failure(), IdentResponder::Failure::InUse);
    // Frees the port, so the same object can start again and has to drop the InUse it kept.
    holder.close();
    ident.start();
    QVERIFY(ident.isListening());
    QCOMPARE(ident.failure(), IdentResponder::Failure::None);
    QCOMPARE(IdentResponder::WithoutIdentText(113, QStringLiteral("/usr/bin/tervalon")),
             QStringLiteral("The ident port 113 may not be opened here: online without ident (the server shows the "
                            "user name with a \"~\"); to answer ident, run: sudo setcap cap_net_bind_service=+ep "
                            "/usr/bin/tervalon"));
}

QTEST_GUILESS_MAIN(TestIdent)
#include "tst_ident.moc"
