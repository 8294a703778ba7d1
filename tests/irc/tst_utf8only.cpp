// SPDX-License-Identifier: GPL-3.0-or-later
// The bytes of a UTF8ONLY server: Latin-1 out as UTF-8, cut at the line
// limit between characters; UTF-8 in read back to Latin-1 where it maps.
#include "bot/Utf8Only.h"

#include <QTest>

// Checks the conversions between Latin-1 and the UTF-8 on the wire, without a server or a socket.
// Qt Test runs each slot once for every row its _data partner adds, so a case is added as a row
// and the test body stays as it is. The rows cover whole outgoing lines, text split to a given
// room, and incoming text that may have no Latin-1 form.
class TestUtf8Only : public QObject
{
    Q_OBJECT
private slots:
    void out_data();
    void out();
    void split_data();
    void split();
    void in_data();
    void in();
};

void TestUtf8Only::out_data()
{
    QTest::addColumn<QByteArray>("lines");
    QTest::addColumn<QByteArray>("sent");
    QTest::newRow("ASCII stays as it is") << QByteArray("PRIVMSG #c :hi\r\nJOIN #c\r\n")
                                          << QByteArray("PRIVMSG #c :hi\r\nJOIN #c\r\n");
    QTest::newRow("é becomes C3 A9, ÿ C3 BF, a no-break space C2 A0")
        << QByteArray("PRIVMSG #c :caf\xe9 \xff\xa0\r\n") << QByteArray("PRIVMSG #c :caf\xc3\xa9 \xc3\xbf\xc2\xa0\r\n");
    QTest::newRow("several lines, each on its own")
        << QByteArray("PRIVMSG #c :\xe9\r\nPRIVMSG #c :a\r\n") << QByteArray("PRIVMSG #c :\xc3\xa9\r\nPRIVMSG #c :a\r\n");
    // The head is 12 bytes, and CR LF takes 2 of the 512, which leaves 498 for the text.
    const QByteArray head = "PRIVMSG #c :";
    // 510 bytes of body: the head and 249 é (498 bytes) fit; the 250th would be cut in two.
    QTest::newRow("a line grown past 512 is cut between characters")
        << head + QByteArray(260, '\xe9') + "\r\n" << head + QByteArray(249, 'X').replace("X", "\xc3\xa9") + "\r\n";
    // 12 + 497 = 509 bytes leave one free, but é needs two; the line ending must survive the cut.
    QTest::newRow("one byte short of the limit: the last character left out whole")
        << head + QByteArray(497, 'a') + "\xe9" + "\r\n" << head + QByteArray(497, 'a') + "\r\n";
    QTest::newRow("exactly at the limit") << head + QByteArray(496, 'a') + "\xe9" + "\r\n"
                                          << head + QByteArray(496, 'a') + "\xc3\xa9" + "\r\n";
}

void TestUtf8Only::out()
{
    QFETCH(QByteArray, lines);
    QFETCH(QByteArray, sent);
    const QByteArray converted = Utf8Only::FromLatin1Lines(lines);
    QCOMPARE(converted, sent);
    // split() removes the LF, so 1 is added back before comparing with the limit.
    for (const QByteArray &line : converted.split('\n'))
        QVERIFY(line.size() + 1 <= Utf8Only::MaxLine);
    // fromUtf8() puts U+FFFD in place of invalid bytes, so a character cut in half would not
    // survive the round trip.
    QVERIFY(QString::fromUtf8(converted).toUtf8() == converted); // valid UTF-8 throughout
}

void TestUtf8Only::split_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("room");
    QTest::addColumn<QByteArrayList>("pieces");
    QTest::newRow("fits") << QByteArray("caf\xe9") << 5 << QByteArrayList{"caf\xe9"};
    // The room is counted in UTF-8 bytes while the pieces stay Latin-1: 3 + 2 is over 4, so é
    // moves on.
    QTest::newRow("é counts two") << QByteArray("caf\xe9") << 4 << QByteArrayList{"caf", "\xe9"};
    QTest::newRow("all high") << QByteArray(5, '\xe9') << 4 << QByteArrayList{"\xe9\xe9", "\xe9\xe9", "\xe9"};
    // Empty text gives one empty piece, not an empty list.
    QTest::newRow("empty") << QByteArray() << 4 << QByteArrayList{""};
}

void TestUtf8Only::split()
{
    QFETCH(QByteArray, text);
    QFETCH(int, room);
    QFETCH(QByteArrayList, pieces);
    QCOMPARE(Utf8Only::SplitLatin1(text, room), pieces);
}

void TestUtf8Only::in_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("maps");
    QTest::addColumn<QByteArray>("latin1");
    QTest::newRow("ASCII") << QByteArray("!rules") << true << QByteArray("!rules");
    QTest::newRow("é and ÿ") << QByteArray("!r\xc3\xa8gle \xc3\xbf") << true << QByteArray("!r\xe8gle \xff");
    QTest::newRow("the euro sign has no Latin-1 byte") << QByteArray("!\xe2\x82\xac") << false << QByteArray();
    // E8 opens a three-byte sequence, and "g" cannot continue it.
    QTest::newRow("Latin-1 bytes are no UTF-8") << QByteArray("!r\xe8gle") << false << QByteArray();
    QTest::newRow("a sequence cut short") << QByteArray("!r\xc3") << false << QByteArray();
    QTest::newRow("an overlong form of /") << QByteArray("!\xc0\xaf") << false << QByteArray();
}

void TestUtf8Only::in()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, maps);
    QFETCH(QByteArray, latin1);
    // A marker value: when the text does not map, the output must be left as it was.
    QByteArray out = "untouched";
    QCOMPARE(Utf8Only::ToLatin1(text, out), maps);
    QCOMPARE(out, maps ? latin1 : QByteArray("untouched"));
}

QTEST_GUILESS_MAIN(TestUtf8Only)
#include "tst_utf8only.moc"
