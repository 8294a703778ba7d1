// SPDX-License-Identifier: GPL-3.0-or-later
#include "bot/LineCutter.h"

#include <QTest>

// However a stream is cut into reads, the bot handles the same lines: every
// place of a cut in two, and byte by byte, against the stream read whole.
class TestReadSplits : public QObject
{
    Q_OBJECT
private slots:
    void sameLinesWhateverTheReads_data();
    void sameLinesWhateverTheReads();
};

namespace {
constexpr qsizetype Cap = 8; // a small line cap, so its edges are easy to reach

QByteArrayList Feed(const QByteArrayList &reads)
{
    LineCutter cutter(Cap);
    QByteArrayList lines;
    for (const QByteArray &read : reads)
        lines += cutter.feed(read);
    return lines;
}
} // namespace

void TestReadSplits::sameLinesWhateverTheReads_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QByteArrayList>("lines");

    QTest::newRow("CR LF lines") << QByteArray("PING :a\r\nab\r\n") << QByteArrayList{"PING :a", "ab"};
    QTest::newRow("bare LF") << QByteArray("abc\nde\n") << QByteArrayList{"abc", "de"};
    QTest::newRow("empty lines") << QByteArray("\n\r\n\nx\r\n\n") << QByteArrayList{"x"};
    QTest::newRow("inner CR") << QByteArray("a\rb\r\r\n") << QByteArrayList{"a\rb\r"};
    QTest::newRow("cap exactly, CR LF") << QByteArray("12345678\r\nok\r\n") << QByteArrayList{"12345678", "ok"};
    QTest::newRow("cap exactly, LF") << QByteArray("12345678\nok\n") << QByteArrayList{"12345678", "ok"};
    QTest::newRow("one over the cap") << QByteArray("123456789\r\nok\r\n") << QByteArrayList{"ok"};
    QTest::newRow("cap and a CR inside") << QByteArray("1234567\r8\r\nok\n") << QByteArrayList{"ok"};
    QTest::newRow("far over the cap") << QByteArray("1234567890abcdef\nok\n") << QByteArrayList{"ok"};
    QTest::newRow("unfinished tail") << QByteArray("ok\r\nhalf") << QByteArrayList{"ok"};
}

void TestReadSplits::sameLinesWhateverTheReads()
{
    QFETCH(QByteArray, stream);
    QFETCH(QByteArrayList, lines);

    QCOMPARE(Feed({stream}), lines);
    for (qsizetype cut = 0; cut <= stream.size(); ++cut)
        QVERIFY2(Feed({stream.left(cut), stream.mid(cut)}) == lines, qPrintable(QStringLiteral("cut at %1").arg(cut)));
    QByteArrayList bytes;
    for (char c : stream)
        bytes += QByteArray(1, c);
    QCOMPARE(Feed(bytes), lines);
}

QTEST_APPLESS_MAIN(TestReadSplits)
#include "tst_readsplits.moc"
