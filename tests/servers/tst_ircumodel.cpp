// SPDX-License-Identifier: GPL-3.0-or-later
// The ircu model: ircu 2.10.12's charge per line, and what a client that sends
// a burst meets on the scripted server and on the model's own little server.

#include "tests/support/IrcTestClient.h"
#include "tests/support/IrcuFloodModel.h"
#include "tests/support/IrcuModelServer.h"
#include "tests/support/ScriptedServer.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QTest>

namespace {
// Seconds of the model's clock may be read a little late under load.
constexpr qint64 SlackMs = 400;

QByteArray Privmsg(int index, int size)
{
    QByteArray line = "PRIVMSG #c :" + QByteArray::number(index) + " ";
    line += QByteArray(size - line.size() - 1, 'x');
    return line + '\n';
}
} // namespace

class TestIrcuModel : public QObject
{
    Q_OBJECT
private slots:
    void cost_data();
    void cost();
    void burst_data();
    void burst();
    void excessFloodOnTheServer();
};

void TestIrcuModel::cost_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<qint64>("ms");
    QTest::newRow("no parameters") << QByteArray("QUIT\n") << qint64(2000);
    QTest::newRow("119 bytes of parameters") << QByteArray("PRIVMSG " + QByteArray(119, 'p') + "\r\n") << qint64(2000);
    QTest::newRow("120 bytes of parameters") << QByteArray("PRIVMSG " + QByteArray(120, 'p') + "\n") << qint64(3000);
    QTest::newRow("400 bytes of parameters") << QByteArray("PRIVMSG " + QByteArray(400, 'p') + "\n") << qint64(5000);
    QTest::newRow("prefix not counted") << QByteArray(":me!u@h PRIVMSG " + QByteArray(240, 'p') + "\n") << qint64(4000);
    QTest::newRow("command word not counted") << QByteArray(QByteArray(200, 'C') + " x\n") << qint64(2000);
}

void TestIrcuModel::cost()
{
    QFETCH(QByteArray, line);
    QFETCH(qint64, ms);
    QCOMPARE(IrcuFloodModel::cost(line), ms);
}

// Lines written at once to the scripted server with the model on: the seconds
// (after the write) at which the model hands each on, or a flood.
void TestIrcuModel::burst_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("size");
    QTest::addColumn<QList<int>>("seconds");
    QTest::addColumn<bool>("flood");
    // 2 s each: five fill the 10 s allowance, then one per 2 s retry.
    QTest::newRow("7 lines of 60 bytes") << 7 << 60 << QList<int>{0, 0, 0, 0, 0, 2, 4} << false;
    // 6 s each (2 + 4 per 480 bytes): the second is let in at 6 s ahead.
    QTest::newRow("2 lines of 500 bytes") << 2 << 500 << QList<int>{0, 0} << false;
    // 4 s each: the third is let in at 8 s ahead.
    QTest::newRow("3 lines of 300 bytes") << 3 << 300 << QList<int>{0, 0, 0} << false;
    QTest::newRow("1,500 bytes at once") << 3 << 500 << QList<int>{} << true;
    QTest::newRow("1,025 bytes at once") << 41 << 25 << QList<int>{} << true;
}

void TestIrcuModel::burst()
{
    QFETCH(int, count);
    QFETCH(int, size);
    QFETCH(QList<int>, seconds);
    QFETCH(bool, flood);
    ScriptedServer server;
    server.setIrcuFloodModel(true);
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, server.port());
    QVERIFY(server.waitForConnection());
    QByteArray burst;
    for (int i = 0; i < count; ++i)
        burst += Privmsg(i, size);

    if (flood) {
        // Named first, so the flood line can name it.
        client.write("NICK flooder\n");
        QTRY_COMPARE(server.processedLines().size(), 1);
        client.write(burst);
        QByteArray got;
        QTRY_VERIFY((got += client.readAll()).endsWith('\n'));
        QCOMPARE(got, QByteArray("ERROR :Closing Link: flooder[127.0.0.1] (Excess Flood)\r\n"));
        QTRY_VERIFY(client.state() == QAbstractSocket::UnconnectedState);
        QVERIFY(server.excessFlood());
        QCOMPARE(server.received(), QByteArray("NICK flooder\n"));
        return;
    }
    // The burst is the first thing sent, so the clock starts at its arrival.
    client.write(burst);
    QTRY_COMPARE_WITH_TIMEOUT(server.processedLines().size(), count, 15'000);
    QCOMPARE(server.received(), burst);
    const QList<IrcuFloodModel::Line> lines = server.processedLines();
    const qint64 start = lines.first().receivedMs;
    for (int i = 0; i < count; ++i) {
        const qint64 at = lines.at(i).processedMs - start;
        QVERIFY2(at >= seconds.at(i) * 1000 - SlackMs && at <= seconds.at(i) * 1000 + SlackMs,
                 qPrintable(QStringLiteral("line %1 handled at %2 ms, expected %3 s").arg(i).arg(at).arg(seconds.at(i))));
    }
    QVERIFY(!server.excessFlood());
    QVERIFY(client.state() == QAbstractSocket::ConnectedState);
}

// On the model's server: a registered client that sends too much is closed
// with ircu's line, and the channel sees it quit for that reason.
void TestIrcuModel::excessFloodOnTheServer()
{
    IrcuModelServer server;
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    IrcTestClient listener;
    IrcTestClient flooder;
    QVERIFY(listener.registerAs(server.port(), "listener"));
    QVERIFY(flooder.registerAs(server.port(), "flooder"));
    QVERIFY(listener.join("#c"));
    QVERIFY(flooder.join("#c"));
    QByteArray burst;
    for (int i = 0; i < 3; ++i)
        burst += Privmsg(i, 400);
    flooder.socket()->write(burst);
    flooder.socket()->flush();
    QCOMPARE(flooder.waitForLine([](const QByteArray &line) { return line.startsWith("ERROR "); }),
             QByteArray("ERROR :Closing Link: flooder[127.0.0.1] (Excess Flood)"));
    QTRY_VERIFY(!flooder.isConnected());
    QCOMPARE(listener.waitForLine(IrcTestClient::command("QUIT")),
             QByteArray(":flooder!~tester@127.0.0.1 QUIT :Excess Flood"));
    QCOMPARE(server.floodedNicks(), QByteArrayList{"flooder"});
}

QTEST_GUILESS_MAIN(TestIrcuModel)
#include "tst_ircumodel.moc"
