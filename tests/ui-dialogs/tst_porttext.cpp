// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/AppError.h"
#include "ui/PortText.h"

#include <QTest>

// The port field's text rules, one table of accepted and one of refused texts.
class TestPortText : public QObject
{
    Q_OBJECT
private slots:
    // Each row pairs a text with the low 16 bits of the 32-bit number it stands for, so a port
    // beyond 65535 or below 0 wraps instead of being refused.
    void accepted_data();
    void accepted();
    void refused_data();
    void refused();
};

void TestPortText::accepted_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("port");

    QTest::newRow("decimal") << QStringLiteral("6667") << 6667;
    QTest::newRow("leading space") << QStringLiteral(" 6667") << 6667;
    // The 32-bit pattern of -12 keeps 65536 - 12 = 65524 in its low 16 bits.
    QTest::newRow("several leading spaces, sign") << QStringLiteral("  -12") << 65524;
    QTest::newRow("plus sign") << QStringLiteral("+6667") << 6667;
    QTest::newRow("zero") << QStringLiteral("0") << 0;
    QTest::newRow("minus zero") << QStringLiteral("-0") << 0;
    QTest::newRow("leading zeros") << QStringLiteral("0000000000006667") << 6667;
    QTest::newRow("dollar hex") << QStringLiteral("$1A0B") << 6667;
    QTest::newRow("x lower hex") << QStringLiteral("x1a0b") << 6667;
    QTest::newRow("X upper prefix") << QStringLiteral("X1A0B") << 6667;
    QTest::newRow("0x hex") << QStringLiteral("0x1A0B") << 6667;
    QTest::newRow("0X hex mixed case") << QStringLiteral("0X1a0B") << 6667;
    QTest::newRow("hex after spaces") << QStringLiteral("   $1a0b") << 6667;
    QTest::newRow("hex leading zeros") << QStringLiteral("$000000001A0B") << 6667;
    QTest::newRow("minus one wraps") << QStringLiteral("-1") << 65535;
    // 70000 - 65536 = 4464.
    QTest::newRow("above 16 bits keeps low bits") << QStringLiteral("70000") << 4464;
    QTest::newRow("65536 wraps to zero") << QStringLiteral("65536") << 0;
    // 2147483647 is 0x7FFFFFFF, whose low half 0xFFFF is 65535. This is the last decimal taken;
    // one more is refused below.
    QTest::newRow("signed 32-bit maximum") << QStringLiteral("2147483647") << 65535;
    QTest::newRow("signed 32-bit minimum") << QStringLiteral("-2147483648") << 0;
    // As a 32-bit pattern this is 0x80000001, so the low half is 1.
    QTest::newRow("signed 32-bit minimum plus one") << QStringLiteral("-2147483647") << 1;
    // Hex may fill all 32 bits, while decimal stops at the signed range: 4294967295 written in
    // decimal would be beyond it.
    QTest::newRow("hex 32-bit maximum") << QStringLiteral("0xFFFFFFFF") << 65535;
    QTest::newRow("hex 32-bit pattern") << QStringLiteral("$80001A0B") << 6667;
}

void TestPortText::accepted()
{
    QFETCH(QString, text);
    QFETCH(int, port);
    // The cast gives both sides of QCOMPARE the same type, which its template needs.
    QCOMPARE(int(PortFromText(text)), port);
}

// These texts must raise AppError. They mark the limits of the accepted forms: spaces only in
// front, a sign only before decimal digits, one prefix, and at least one digit.
void TestPortText::refused_data()
{
    QTest::addColumn<QString>("text");

    QTest::newRow("empty") << QString();
    QTest::newRow("spaces only") << QStringLiteral("   ");
    QTest::newRow("letters") << QStringLiteral("abc");
    QTest::newRow("space after the digits") << QStringLiteral("6667 ");
    QTest::newRow("space inside") << QStringLiteral("66 67");
    // Only the space character is skipped in front, not other white space.
    QTest::newRow("tab before") << QStringLiteral("\t6667");
    QTest::newRow("sign before hex prefix") << QStringLiteral("-0x1");
    QTest::newRow("plus before dollar") << QStringLiteral("+$1");
    QTest::newRow("minus before dollar") << QStringLiteral("-$1");
    QTest::newRow("0x without digits") << QStringLiteral("0x");
    QTest::newRow("dollar without digits") << QStringLiteral("$");
    QTest::newRow("x without digits") << QStringLiteral("x");
    QTest::newRow("sign without digits") << QStringLiteral("-");
    QTest::newRow("plus without digits") << QStringLiteral("+");
    QTest::newRow("two signs") << QStringLiteral("+-1");
    QTest::newRow("space after sign") << QStringLiteral("- 1");
    QTest::newRow("signed 32-bit maximum plus one") << QStringLiteral("2147483648");
    QTest::newRow("signed 32-bit minimum minus one") << QStringLiteral("-2147483649");
    QTest::newRow("far too long") << QStringLiteral("99999999999999999999999");
    // One more than 0xFFFFFFFF: the value needs a 33rd bit, so it is refused rather than cut down
    // to 0.
    QTest::newRow("hex over 32 bits") << QStringLiteral("0x100000000");
    QTest::newRow("dollar hex over 32 bits") << QStringLiteral("$1FFFFFFFF");
    QTest::newRow("hex digit in decimal") << QStringLiteral("1A0B");
    QTest::newRow("hex letter beyond F") << QStringLiteral("$1G");
    QTest::newRow("exponent") << QStringLiteral("1e3");
    QTest::newRow("decimal point") << QStringLiteral("6667.0");
    QTest::newRow("double prefix") << QStringLiteral("0x0x1");
    QTest::newRow("0 then dollar") << QStringLiteral("0$1");
    // U+FF16 is the full-width six, a digit to Unicode; only ASCII digits count here.
    QTest::newRow("full-width digits") << QStringLiteral("\uFF16\uFF16");
}

void TestPortText::refused()
{
    QFETCH(QString, text);
    try {
        PortFromText(text);
        // Reached only when PortFromText returns. An exception of another type passes the handler
        // below, so it cannot count as a refusal.
        QFAIL("the text was accepted");
    } catch (const AppError &e) {
        // The message quotes the text unchanged, spaces included: "6667 " gives '6667 ' is not a
        // valid integer value.
        QCOMPARE(e.message(), QStringLiteral("'%1' is not a valid integer value").arg(text));
    }
}

QTEST_GUILESS_MAIN(TestPortText)
#include "tst_porttext.moc"
