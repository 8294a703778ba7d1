// SPDX-License-Identifier: GPL-3.0-or-later
// The capabilities of one connection on their own: the server's CAP lines in,
// the lines the bot sends, what it holds and what it tells.
#include "bot/CapNegotiator.h"
#include "bot/IrcMessage.h"

#include <QSignalSpy>
#include <QTest>

// No socket is involved: parsed lines go straight into handleLine. Output leaves the negotiator in
// two ways, the opening line as the return value of begin and later lines through the callback,
// and the tests join both in one Wire.
class TestCapNegotiator : public QObject
{
    Q_OBJECT
private slots:
    void dialogues_data();
    void dialogues();
    void silenceEndsIt();
    void loginOpensAndEnds();
};

namespace {
// Gathers the bytes in sending order, whichever way they left the negotiator, so that one
// comparison covers the whole exchange.
struct Wire
{
    QByteArray sent;
    void send(const QByteArray &lines) { sent += lines; }
    // Empties the buffer as it reads it, so the next check sees only what was sent since.
    QByteArray take() { return std::exchange(sent, QByteArray()); }
};

// The order matters: a REQ names the capabilities in this order, whatever order the server listed
// them in.
const QByteArray Wanted = "message-tags server-time batch account-tag extended-join account-notify multi-prefix";
const QByteArray AllOffered =
    "account-notify account-tag away-notify batch cap-notify chghost echo-message extended-join invite-notify "
    "labeled-response message-tags multi-prefix sasl=PLAIN,EXTERNAL server-time setname userhost-in-names";
} // namespace

void TestCapNegotiator::dialogues_data()
{
    QTest::addColumn<QByteArrayList>("lines");
    // Everything sent over the row, the opening CAP LS included. The told column holds the signals
    // in the order they came, each as its name and its capabilities.
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QByteArrayList>("enabled");
    QTest::addColumn<QByteArrayList>("told");

    // The ACK ends in a space, which must not turn into an empty capability name in the held list.
    QTest::newRow("all offered: the wanted ones, never echo-message nor sasl without a login")
        << QByteArrayList{":srv CAP * LS :" + AllOffered, ":srv CAP * ACK :" + Wanted + " "}
        << "CAP LS 302\r\nCAP REQ :" + Wanted + "\r\nCAP END\r\n" << Wanted.split(' ')
        << QByteArrayList{"granted " + Wanted};
    // The * before the colon says that more of the list follows, so the REQ waits for the third
    // line. It uses the order of Wanted, while the held and told lists follow the order of the
    // ACK.
    QTest::newRow("a list over several lines is read whole before the REQ")
        << QByteArrayList{":srv CAP * LS * :multi-prefix sasl", ":srv CAP * LS * :away-notify server-time",
                          ":srv CAP * LS :batch", ":srv CAP * ACK :multi-prefix server-time batch"}
        << QByteArray("CAP LS 302\r\nCAP REQ :server-time batch multi-prefix\r\nCAP END\r\n")
        << QByteArrayList{"multi-prefix", "server-time", "batch"}
        << QByteArrayList{"granted multi-prefix server-time batch"};
    QTest::newRow("nothing wanted offered: CAP END at once")
        << QByteArrayList{":srv CAP * LS :sasl echo-message away-notify"}
        << QByteArray("CAP LS 302\r\nCAP END\r\n") << QByteArrayList{} << QByteArrayList{};
    QTest::newRow("an empty list: CAP END at once")
        << QByteArrayList{":srv CAP * LS :"} << QByteArray("CAP LS 302\r\nCAP END\r\n") << QByteArrayList{}
        << QByteArrayList{};
    // A NAK answers the REQ just as an ACK does, so CAP END still has to go out, or the server
    // would keep registration waiting.
    QTest::newRow("NAK: nothing held, registration goes on")
        << QByteArrayList{":srv CAP * LS :batch server-time", ":srv CAP * NAK :server-time batch"}
        << QByteArray("CAP LS 302\r\nCAP REQ :server-time batch\r\nCAP END\r\n") << QByteArrayList{}
        << QByteArrayList{"refused server-time batch"};
    QTest::newRow("no CAP at all (421): nothing more is sent")
        << QByteArrayList{":srv 421 * CAP :Unknown command"} << QByteArray("CAP LS 302\r\n") << QByteArrayList{}
        << QByteArrayList{};
    // The word 001 is no server line here; dialogues turns it into a call of registered.
    QTest::newRow("no answer before 001: no CAP END after it")
        << QByteArrayList{"001"} << QByteArray("CAP LS 302\r\n") << QByteArrayList{} << QByteArrayList{};
    QTest::newRow("the LS comes without a prefix")
        << QByteArrayList{"CAP * LS :batch", "CAP * ACK :batch"}
        << QByteArray("CAP LS 302\r\nCAP REQ :batch\r\nCAP END\r\n") << QByteArrayList{"batch"}
        << QByteArrayList{"granted batch"};
    // Of the three new names batch is held already and echo-message is not wanted, which leaves
    // account-tag for the REQ. Registration is over by then, so its ACK brings no second CAP END.
    QTest::newRow("NEW while online: a REQ of the wanted new ones, no CAP END")
        << QByteArrayList{":srv CAP * LS :batch", ":srv CAP * ACK :batch", "001",
                          ":srv CAP bot NEW :account-tag echo-message batch", ":srv CAP bot ACK :account-tag"}
        << QByteArray("CAP LS 302\r\nCAP REQ :batch\r\nCAP END\r\nCAP REQ :account-tag\r\n")
        << QByteArrayList{"batch", "account-tag"} << QByteArrayList{"granted batch", "granted account-tag"};
    // sasl was never held, so the signal names account-tag alone.
    QTest::newRow("DEL while online: taken away, told")
        << QByteArrayList{":srv CAP * LS :batch account-tag", ":srv CAP * ACK :batch account-tag", "001",
                          ":srv CAP bot DEL :account-tag sasl"}
        << QByteArray("CAP LS 302\r\nCAP REQ :batch account-tag\r\nCAP END\r\n")
        << QByteArrayList{"batch"} << QByteArrayList{"granted batch account-tag", "withdrawn account-tag"};
    // The REQ names only batch, yet the ACK of sasl is taken and told too, because enabled
    // reflects what the server has granted and not just what was asked for here.
    QTest::newRow("an ACK of the login's sasl is held but ends nothing of ours")
        << QByteArrayList{":srv CAP * LS :batch sasl", ":srv CAP * ACK :sasl", ":srv CAP * ACK :batch"}
        << QByteArray("CAP LS 302\r\nCAP REQ :batch\r\nCAP END\r\n") << QByteArrayList{"sasl", "batch"}
        << QByteArrayList{"granted sasl", "granted batch"};
    // A leading minus in an ACK removes the capability. Unlike a DEL it raises no withdrawn
    // signal, and no second CAP END follows.
    QTest::newRow("an ACK that takes one away")
        << QByteArrayList{":srv CAP * LS :batch", ":srv CAP * ACK :batch", ":srv CAP * ACK :-batch"}
        << QByteArray("CAP LS 302\r\nCAP REQ :batch\r\nCAP END\r\n") << QByteArrayList{}
        << QByteArrayList{"granted batch"};
}

// Plays a row's lines in order and then compares three things: the bytes sent, what is held at the
// end, and the signals told on the way.
void TestCapNegotiator::dialogues()
{
    QFETCH(QByteArrayList, lines);
    QFETCH(QByteArray, sent);
    QFETCH(QByteArrayList, enabled);
    QFETCH(QByteArrayList, told);

    Wire link;
    // The callback keeps a reference to link, so link is declared first and outlives caps.
    CapNegotiator caps([&link](const QByteArray &line) { link.sent += line; });
    QByteArrayList events;
    // The three signals write to one list, which also checks their order relative to each other.
    // Sender and receiver share a thread, so each entry is there as soon as handleLine returns.
    connect(&caps, &CapNegotiator::granted, this,
            [&events](const QByteArrayList &c) { events += "granted " + c.join(' '); });
    connect(&caps, &CapNegotiator::withdrawn, this,
            [&events](const QByteArrayList &c) { events += "withdrawn " + c.join(' '); });
    connect(&caps, &CapNegotiator::refused, this,
            [&events](const QByteArrayList &c) { events += "refused " + c.join(' '); });
    // False means that no login takes part, so begin hands back CAP LS 302. It does not go through
    // the callback; the caller has to send it.
    link.send(caps.begin(false));
    for (const QByteArray &line : lines) {
        // Every other line of the rows must be claimed by handleLine, the 421 that refuses CAP
        // included.
        if (line == "001")
            caps.registered();
        else
            QVERIFY(caps.handleLine(IrcMessage::Parse(line)));
    }
    QCOMPARE(link.take(), sent);
    QCOMPARE(caps.enabled(), enabled);
    QCOMPARE(events, told);
    // Lines that belong to others must come back unclaimed: a 421 about another command, and a
    // channel message whose text merely looks like a CAP line.
    QVERIFY(!caps.handleLine(IrcMessage::Parse(":srv 421 bot FOO :Unknown command")));
    QVERIFY(!caps.handleLine(IrcMessage::Parse(":ann!a@h PRIVMSG #c :CAP * LS :x")));
}

// A server that lists and then never answers the REQ holds registration only
// for the reply time.
void TestCapNegotiator::silenceEndsIt()
{
    Wire link;
    CapNegotiator caps([&link](const QByteArray &line) { link.sent += line; });
    // Shortens the wait to 20 ms, set before begin so that it applies from the start.
    caps.setReplyMs(20);
    link.send(caps.begin(false));
    caps.handleLine(IrcMessage::Parse(":srv CAP * LS :batch"));
    // Taking the bytes here also clears them, so the wait below compares CAP END alone.
    QCOMPARE(link.take(), QByteArray("CAP LS 302\r\nCAP REQ :batch\r\n"));
    // The macro runs the event loop while it waits, which the reply timer needs in order to fire.
    QTRY_COMPARE_WITH_TIMEOUT(link.sent, QByteArray("CAP END\r\n"), 2'000);
    link.take();
    // A late ACK is still taken, and ends nothing again.
    caps.handleLine(IrcMessage::Parse(":srv CAP * ACK :batch"));
    QCOMPARE(link.take(), QByteArray());
    // Giving up the wait does not cancel the request: a grant that comes late still counts as
    // held.
    QVERIFY(caps.has("batch"));
}

// With a login, the login sends CAP LS and CAP END: this part only adds its REQ.
void TestCapNegotiator::loginOpensAndEnds()
{
    Wire link;
    CapNegotiator caps([&link](const QByteArray &line) { link.sent += line; });
    caps.setReplyMs(20);
    // True leaves the opening to the login, so there is nothing to send yet.
    QCOMPARE(caps.begin(true), QByteArray());
    caps.handleLine(IrcMessage::Parse(":srv CAP * LS :sasl batch"));
    caps.handleLine(IrcMessage::Parse(":srv CAP * ACK :batch"));
    // batch is granted and nothing of this part is pending, yet no CAP END follows, since ending
    // here could cut off a login still under way.
    QCOMPARE(link.take(), QByteArray("CAP REQ :batch\r\n"));
    caps.registered();
    // registered adds no CAP END either, so the REQ stays the only line from this part.
    QCOMPARE(link.take(), QByteArray());
}

// A core application without a GUI is enough, and it supplies the event loop for the timer in
// silenceEndsIt.
QTEST_GUILESS_MAIN(TestCapNegotiator)
#include "tst_capnegotiator.moc"
