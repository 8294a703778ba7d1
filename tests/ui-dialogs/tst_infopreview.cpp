// SPDX-License-Identifier: GPL-3.0-or-later
#include "bot/InfoBox.h"
#include "ui/InfoPreview.h"

#include <QTest>

// The nine preview lines: whole bytes, the lines shared with the sent box,
// and the 31-character inner width of every line.
class TestInfoPreview : public QObject
{
    Q_OBJECT
private slots:
    void lines_data();
    void lines();
    void sharedWithInfoBox();
    void innerWidth_data();
    void innerWidth();
};

namespace {

// The text as a client shows it: bold bytes and colour codes (0x03 with up to
// two digits, optionally a comma and up to two more) removed.
QByteArray visible(const QByteArray &line)
{
    // The index is moved past a colour code as it is met, so only displayed characters reach the
    // result.
    QByteArray out;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const char c = line.at(i);
        if (c == '\x02')
            continue;
        if (c == '\x03') {
            // Stops after two digits even if more follow: from 0x03 and 0820740513 it drops 08 and
            // keeps 20740513.
            auto digits = [&] {
                for (int n = 0; n < 2 && i + 1 < line.size() && std::isdigit(uchar(line.at(i + 1))); ++n)
                    ++i;
            };
            digits();
            // A comma belongs to the code only when a digit follows it. In 15,1| both numbers and
            // the comma go and the bar stays; a comma before other text is kept.
            if (i + 2 < line.size() && line.at(i + 1) == ',' && std::isdigit(uchar(line.at(i + 2)))) {
                ++i;
                digits();
            }
            continue;
        }
        out += c;
    }
    return out;
}

} // namespace

void TestInfoPreview::lines_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QByteArray>("expected");

    // The literal is split after \x03 because a hex escape takes in as many hex digits as follow,
    // and the 1 and 5 would become part of it.
    const QByteArray start = "\x02\x03" "15,1|";
    const QByteArray rule = start + "-------------------------------|";
    QTest::newRow("1 rule") << 0 << rule;
    QTest::newRow("2 name") << 1 << start + "\x03" "8Tervalon\x03" "15                       |";
    QTest::newRow("3 version") << 2 << start + "Version 1.00                   |";
    QTest::newRow("4 author") << 3 << start + "Written by: \x03" "8Valkenaar\x03" "15          |";
    QTest::newRow("5 rights") << 4 << start + "(c) 2001 by \x03" "8Valkenaar Systems\x03" "15  |";
    QTest::newRow("6 e-mail") << 5 << start + "eMail: \x03" "8tervalon.bot@example.com\x03" "15|";
    // The colour has two digits here because the shown text starts with a digit: after a single 8,
    // the 2 of the number would be read as part of the colour code.
    QTest::newRow("7 ICQ") << 6 << start + "ICQ: \x03" "0820740513\x03" "15                  |";
    QTest::newRow("8 homepage") << 7 << start + "Homepage: \x03" "8www.example.com/tv\x03" "15   |";
    QTest::newRow("9 rule") << 8 << rule;
}

void TestInfoPreview::lines()
{
    QFETCH(int, index);
    QFETCH(QByteArray, expected);
    const QByteArrayList preview = InfoPreview();
    // A failed QCOMPARE leaves the function, so at(index) is not reached when the list is short.
    QCOMPARE(preview.size(), 9);
    QCOMPARE(preview.at(index), expected);
}

void TestInfoPreview::sharedWithInfoBox()
{
    const QByteArrayList preview = InfoPreview();
    const QByteArrayList box = InfoBox();
    QCOMPARE(preview.at(0), box.at(0));
    QCOMPARE(preview.at(1), box.at(1));
    QCOMPARE(preview.at(2), box.at(2));
    // The closing rule is at index 8 here but at index 6 in the box; the lines between are not
    // compared.
    QCOMPARE(preview.at(8), box.at(6));
}

void TestInfoPreview::innerWidth_data()
{
    QTest::addColumn<QByteArray>("line");
    const QByteArrayList preview = InfoPreview();
    for (qsizetype i = 0; i < preview.size(); ++i)
        QTest::addRow("line %d", int(i + 1)) << preview.at(i);
}

void TestInfoPreview::innerWidth()
{
    QFETCH(QByteArray, line);
    QVERIFY(line.startsWith(BoxLineStart()));
    const QByteArray shown = visible(line);
    // 31 inner characters plus the bar at either end.
    QCOMPARE(shown.size(), 33);
    QCOMPARE(shown.front(), '|');
    QCOMPARE(shown.back(), '|');
    QCOMPARE(shown.count('|'), 2);
}

QTEST_GUILESS_MAIN(TestInfoPreview)
#include "tst_infopreview.moc"
