// SPDX-License-Identifier: GPL-3.0-or-later
#include "bot/LineCutter.h"

#include <QTest>

// Reads as they arrive from a socket, and the lines they must give.
class TestLineCutter : public QObject
{
    Q_OBJECT
private slots:
    void cut_data();
    void cut();
    void clearedWhileHandingOut();
    void longLineDroppedThenRecovers();
    void partialStaysBounded();
};

void TestLineCutter::cut_data()
{
    QTest::addColumn<QByteArrayList>("reads");
    QTest::addColumn<QByteArrayList>("lines");

    QTest::newRow("crlf") << QByteArrayList{"PING :a\r\n:s 376 b :x\r\n"} << QByteArrayList{"PING :a", ":s 376 b :x"};
    QTest::newRow("bare lf keeps last byte") << QByteArrayList{"PING :ab\n"} << QByteArrayList{"PING :ab"};
    QTest::newRow("split mid-line") << QByteArrayList{"PING :to", "ken\r\n"} << QByteArrayList{"PING :token"};
    QTest::newRow("split between CR and LF") << QByteArrayList{"PING :a\r", "\nPING :b\r\n"}
                                             << QByteArrayList{"PING :a", "PING :b"};
    QTest::newRow("unfinished waits") << QByteArrayList{"PING :a\r\nPING :b"} << QByteArrayList{"PING :a"};
    QTest::newRow("empty lines skipped") << QByteArrayList{"\n\r\n\nx\n\n"} << QByteArrayList{"x"};
    QTest::newRow("inner CR kept") << QByteArrayList{"a\rb\r\n"} << QByteArrayList{"a\rb"};
    QTest::newRow("byte by byte") << QByteArrayList{"a", "b", "\r", "\n", "c", "\n"} << QByteArrayList{"ab", "c"};
    QTest::newRow("NUL kept in line") << QByteArrayList{QByteArray("a\0b\n", 4)} << QByteArrayList{QByteArray("a\0b", 3)};
}

void TestLineCutter::cut()
{
    QFETCH(QByteArrayList, reads);
    QFETCH(QByteArrayList, lines);
    LineCutter cutter;
    QByteArrayList got;
    for (const QByteArray &read : reads)
        got += cutter.feed(read);
    QCOMPARE(got, lines);

    // Handed out one by one (the session's way), the same lines come.
    LineCutter handing;
    QByteArrayList handed;
    for (const QByteArray &read : reads)
        handing.feed(read, [&handed](const QByteArray &line) { handed += QByteArray(line.constData(), line.size()); });
    QCOMPARE(handed, lines);
}

void TestLineCutter::clearedWhileHandingOut()
{
    // A line's handler may end the connection, which clears the cutter; the
    // lines after it in that read still come whole, and the line waiting at
    // the read's end is kept as usual.
    LineCutter cutter;
    cutter.feed("PING :a", [](const QByteArray &) { QFAIL("no whole line yet"); });
    QByteArrayList handed;
    cutter.feed("1\r\nPING :b\r\nPING :c", [&](const QByteArray &line) {
        handed += QByteArray(line.constData(), line.size());
        cutter.clear();
    });
    QCOMPARE(handed, (QByteArrayList{"PING :a1", "PING :b"}));
    QCOMPARE(cutter.pending(), qsizetype(7));
    QCOMPARE(cutter.feed("2\n"), QByteArrayList{"PING :c2"});
}

void TestLineCutter::longLineDroppedThenRecovers()
{
    LineCutter cutter(8);
    QByteArrayList got = cutter.feed("12345");
    got += cutter.feed("6789abc");           // past the cap: dropped up to its LF
    got += cutter.feed("def\nPING :x\r\n"); // the next line comes through
    got += cutter.feed("0123456789\nok\n"); // a whole overlong line in one read is dropped too
    QCOMPARE(got, (QByteArrayList{"PING :x", "ok"}));
}

void TestLineCutter::partialStaysBounded()
{
    LineCutter cutter;
    const QByteArray chunk(64 * 1024, 'x');
    for (int i = 0; i < 16; ++i) // 1 MiB without a line feed
        QVERIFY(cutter.feed(chunk).isEmpty());
    QVERIFY(cutter.pending() <= LineCutter::DefaultMaxLine);
    QCOMPARE(cutter.feed("\nPING :t\r\n"), QByteArrayList{"PING :t"});
}

QTEST_APPLESS_MAIN(TestLineCutter)
#include "tst_linecutter.moc"
