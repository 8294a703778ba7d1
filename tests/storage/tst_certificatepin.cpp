// SPDX-License-Identifier: GPL-3.0-or-later
#include "storage/CertificatePin.h"

#include <QTest>

// A pin as the user or the settings file writes it, to the 64 lower-case
// digits it is kept as; every text that is not one is refused.
class TestCertificatePin : public QObject
{
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
};

namespace {
// The valid rows spell this one value in different ways and must all parse back to exactly these
// 64 characters.
const QByteArray Digits = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";
} // namespace

void TestCertificatePin::parse_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QByteArray>("pin");

    // Joins the 32 pairs in upper case, with a colon before each pair but the first:
    // "9F:86:D0:..." is 95 characters long.
    QByteArray colons;
    for (int i = 0; i < Digits.size(); i += 2)
        colons += (i ? ":" : "") + Digits.mid(i, 2).toUpper();

    // No pin is a valid answer: the parser returns an empty array, which is not the same as the
    // missing value it returns for a refused text.
    QTest::newRow("empty: no pin") << QByteArray() << true << QByteArray();
    QTest::newRow("blanks: no pin") << QByteArray("  \t") << true << QByteArray();
    QTest::newRow("lower case") << Digits << true << Digits;
    QTest::newRow("upper case, spaces around") << " " + Digits.toUpper() + " " << true << Digits;
    QTest::newRow("colons between pairs") << colons << true << Digits;
    QTest::newRow("one digit short") << Digits.chopped(1) << false << QByteArray();
    QTest::newRow("one digit more") << Digits + "0" << false << QByteArray();
    QTest::newRow("SHA-1 length") << Digits.left(40) << false << QByteArray();
    QTest::newRow("not hex") << Digits.chopped(1) + "g" << false << QByteArray();
    // Moves one colon a digit to the right, giving "9F8:6:D0:...". Digits and colons keep their
    // number, so only the position can get this refused.
    QTest::newRow("colon misplaced") << colons.left(2) + colons.mid(3, 1) + ":" + colons.mid(4) << false << QByteArray();
    QTest::newRow("some colons only") << Digits.left(2) + ":" + Digits.mid(2) << false << QByteArray();
    QTest::newRow("space inside") << Digits.left(32) + " " + Digits.mid(32) << false << QByteArray();
    QTest::newRow("trailing colon") << colons + ":" << false << QByteArray();
}

void TestCertificatePin::parse()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, valid);
    QFETCH(QByteArray, pin);

    const std::optional<QByteArray> parsed = ParseCertificatePin(text);
    QCOMPARE(parsed.has_value(), valid);
    // A refused text leaves the optional without a value, and dereferencing it then would be
    // undefined.
    if (valid)
        QCOMPARE(*parsed, pin);
}

QTEST_GUILESS_MAIN(TestCertificatePin)
#include "tst_certificatepin.moc"
