// SPDX-License-Identifier: GPL-3.0-or-later
#include "bot/ScramSha256.h"

#include <QTest>

// The SCRAM messages against known exchanges, byte for byte, and the
// server's messages that must not get a proof or must not count as proven.
class TestScramSha256 : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs these slots by name, in the order declared. A slot ending in _data is not a
    // test itself: it fills the table for the slot of the same name, which then runs once per row.
    void exchange_data();
    void exchange();
    void badChallenge_data();
    void badChallenge();
    void badServerFinal_data();
    void badServerFinal();
    void randomNonces();
};

namespace {
// RFC 7677, section 3.
const QByteArray VectorNonce = "rOprNGfwEbeRWgbNEkqO";
// The r= value has to start with VectorNonce and add the server's own part after it. The refusal
// rows in badChallenge_data() are variations of this message.
const QByteArray VectorServerFirst = "r=rOprNGfwEbeRWgbNEkqO%hvYDpWUa2RaTCAfuxFIlj)hNlF$k0,s=W22ZaJ0SNY7soEsUEjb6gQ==,i=4096";
const QByteArray VectorClientFinal = "c=biws,r=rOprNGfwEbeRWgbNEkqO%hvYDpWUa2RaTCAfuxFIlj)hNlF$k0,"
                                     "p=dHzbZapWIk4jUhN+Ute9ytag9zjfMHgsqmmiz7AndVQ=";
// The proof and this signature both cover the messages before them, so changing the account,
// nonce, salt or count in one constant makes p= and v= here wrong too.
const QByteArray VectorServerFinal = "v=6rriTRBi23WpRR/wtup+mMhUZUn/dB5nLTJRsjl95G4=";
} // namespace

void TestScramSha256::exchange_data()
{
    // Values are streamed into a row in column order, and exchange() fetches them by these names
    // and types, so a change here has to be made there as well.
    QTest::addColumn<QByteArray>("account");
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<QByteArray>("nonce");
    QTest::addColumn<QByteArray>("clientFirst");
    QTest::addColumn<QByteArray>("serverFirst");
    QTest::addColumn<QByteArray>("clientFinal");
    QTest::addColumn<QByteArray>("serverFinal");

    QTest::newRow("RFC 7677 test vector") << QByteArray("user") << QByteArray("pencil") << VectorNonce
                                          << QByteArray("n,,n=user,r=rOprNGfwEbeRWgbNEkqO") << VectorServerFirst
                                          << VectorClientFinal << VectorServerFinal;
    // Worked out with Python's hashlib/hmac from RFC 5802's formulas: an
    // account with the two escaped characters and a UTF-8 password.
    QTest::newRow("escaped account, UTF-8 password, extension after i=")
        << QByteArray("a=b,c") << QByteArray("p\xC3\xA4ss w\xE2\x82\xAC") << QByteArray("fyko+d2lbbFgONRv9qkxdawL")
        << QByteArray("n,,n=a=3Db=2Cc,r=fyko+d2lbbFgONRv9qkxdawL")
        << QByteArray("r=fyko+d2lbbFgONRv9qkxdawL3rfcNHYJY1ZVvWVs7j,s=QSXCR+Q6sek8bf92,i=4096,x=later")
        << QByteArray("c=biws,r=fyko+d2lbbFgONRv9qkxdawL3rfcNHYJY1ZVvWVs7j,p=stUygab1UTOlEYYl7x6MOM1rAUHkAgw7jC+2fQiPKzE=")
        << QByteArray("v=MmPh4By4MVAmDoOH8d8JO+gkhfCchHB2DzFejtcCMaI=");
}

void TestScramSha256::exchange()
{
    QFETCH(QByteArray, account);
    QFETCH(QByteArray, password);
    QFETCH(QByteArray, nonce);
    QFETCH(QByteArray, clientFirst);
    QFETCH(QByteArray, serverFirst);
    QFETCH(QByteArray, clientFinal);
    QFETCH(QByteArray, serverFinal);

    // A fixed nonce makes the whole exchange repeatable. One object carries it through, and the
    // calls have to come in protocol order because each step builds on the one before.
    ScramSha256 scram(account, password, nonce);
    QCOMPARE(scram.clientFirst(), clientFirst);
    QCOMPARE(scram.clientFinal(serverFirst), clientFinal);
    QCOMPARE(scram.error(), QString());
    QVERIFY(scram.verifyServerFinal(serverFinal));
    QCOMPARE(scram.error(), QString());
}

void TestScramSha256::badChallenge_data()
{
    QTest::addColumn<QByteArray>("serverFirst");
    QTest::addColumn<QString>("error");

    // Shared by the rows whose attributes are missing or out of order. Most other rows break a
    // single attribute, so that the expected message can only come from that one check.
    const QString form = QStringLiteral("the server's SCRAM challenge is not of the form r=...,s=...,i=...");
    const QString nonce = QStringLiteral("the server's SCRAM challenge does not continue the bot's nonce");
    QTest::newRow("empty") << QByteArray() << form;
    QTest::newRow("attributes out of order") << QByteArray("s=W22ZaJ0SNY7soEsUEjb6gQ==,r=rOprNGfwEbeRWgbNEkqOx,i=4096")
                                             << form;
    QTest::newRow("no iteration count") << QByteArray("r=rOprNGfwEbeRWgbNEkqOx,s=W22ZaJ0SNY7soEsUEjb6gQ==") << form;
    // An m= in front gets its own message, whereas the unknown x= after i= in exchange_data() is
    // accepted.
    QTest::newRow("mandatory extension") << QByteArray("m=x,r=rOprNGfwEbeRWgbNEkqOx,s=W22ZaJ0SNY7soEsUEjb6gQ==,i=4096")
                                         << QStringLiteral("the server asks for a SCRAM extension the bot does not know");
    QTest::newRow("another nonce") << QByteArray("r=XOprNGfwEbeRWgbNEkqOx,s=W22ZaJ0SNY7soEsUEjb6gQ==,i=4096") << nonce;
    // Exactly the bot's nonce with nothing added: a matching start is not enough, the server has
    // to contribute something.
    QTest::newRow("nonce not continued") << QByteArray("r=rOprNGfwEbeRWgbNEkqO,s=W22ZaJ0SNY7soEsUEjb6gQ==,i=4096") << nonce;
    QTest::newRow("nonce with a control byte") << QByteArray("r=rOprNGfwEbeRWgbNEkqO\x01,s=W22ZaJ0SNY7soEsUEjb6gQ==,i=4096")
                                               << nonce;
    // Eight characters, so the length fits base64 and only the * is wrong. A decoder that skips
    // unknown characters would go on with a different salt.
    QTest::newRow("salt not base64") << QByteArray("r=rOprNGfwEbeRWgbNEkqOx,s=W22Z*J0S,i=4096")
                                     << QStringLiteral("the server's SCRAM salt is not base64");
    QTest::newRow("empty salt") << QByteArray("r=rOprNGfwEbeRWgbNEkqOx,s=,i=4096")
                                << QStringLiteral("the server's SCRAM salt is not base64");
    // One below the lower limit; the rows in exchange_data() show that 4096 itself is taken.
    QTest::newRow("too few iterations") << QByteArray("r=rOprNGfwEbeRWgbNEkqOx,s=W22ZaJ0SNY7soEsUEjb6gQ==,i=4095")
                                        << QStringLiteral("the server asks for 4095 SCRAM iterations; the bot takes 4096 to 600000");
    // This still fits a signed 32-bit integer, so it is the range that refuses it, not a failed
    // conversion. The server picks the count and the bot has to do the work.
    QTest::newRow("too many iterations")
        << QByteArray("r=rOprNGfwEbeRWgbNEkqOx,s=W22ZaJ0SNY7soEsUEjb6gQ==,i=2000000000")
        << QStringLiteral("the server asks for 2000000000 SCRAM iterations; the bot takes 4096 to 600000");
    // The message quotes the server's text as it came, not a converted number, which would read 0
    // here.
    QTest::newRow("iterations not a number") << QByteArray("r=rOprNGfwEbeRWgbNEkqOx,s=W22ZaJ0SNY7soEsUEjb6gQ==,i=many")
                                             << QStringLiteral("the server asks for many SCRAM iterations; the bot takes 4096 to 600000");
}

void TestScramSha256::badChallenge()
{
    QFETCH(QByteArray, serverFirst);
    QFETCH(QString, error);

    // The nonce has to be VectorNonce, since the rows extend or alter exactly that one.
    ScramSha256 scram("user", "pencil", VectorNonce);
    QCOMPARE(scram.clientFinal(serverFirst), QByteArray());
    QCOMPARE(scram.error(), error);
    // No proof was made, so nothing the server says afterwards counts as proven.
    QVERIFY(!scram.verifyServerFinal(VectorServerFinal));
    // The signature passed in is the right one for the vector exchange, so the refusal comes from
    // the missing proof. The new error replaces the one from the challenge.
    QCOMPARE(scram.error(), QStringLiteral("the server ended SCRAM before the bot's proof"));
}

void TestScramSha256::badServerFinal_data()
{
    QTest::addColumn<QByteArray>("serverFinal");
    QTest::addColumn<QString>("error");

    const QString unsigned_ = QStringLiteral("the server did not sign its answer (no v=), so it may not know the password");
    const QString wrong = QStringLiteral("the server's signature is wrong, so it does not know the password");
    QTest::newRow("empty") << QByteArray() << unsigned_;
    // The value is the correct signature; only the attribute name differs.
    QTest::newRow("something else") << QByteArray("x=6rriTRBi23WpRR/wtup+mMhUZUn/dB5nLTJRsjl95G4=") << unsigned_;
    // T became U, which is still valid base64 of the same length but changes the fourth decoded
    // byte.
    QTest::newRow("one byte off") << QByteArray("v=6rriURBi23WpRR/wtup+mMhUZUn/dB5nLTJRsjl95G4=") << wrong;
    // The first 24 of the 32 signature bytes, all correct: comparing only as many bytes as arrived
    // would accept it.
    QTest::newRow("cut short") << QByteArray("v=6rriTRBi23WpRR/wtup+mMhUZUn/dB5n") << wrong;
    QTest::newRow("the client's proof sent back") << QByteArray("v=dHzbZapWIk4jUhN+Ute9ytag9zjfMHgsqmmiz7AndVQ=") << wrong;
    // Only the closing = is replaced, so a lenient decoder that drops the * would still arrive at
    // the right signature.
    QTest::newRow("not base64") << QByteArray("v=6rriTRBi23WpRR/wtup+mMhUZUn/dB5nLTJRsjl95G4*") << wrong;
    QTest::newRow("server error") << QByteArray("e=invalid-proof") << QStringLiteral("the server says \"invalid-proof\"");
}

void TestScramSha256::badServerFinal()
{
    QFETCH(QByteArray, serverFinal);
    QFETCH(QString, error);

    ScramSha256 scram("user", "pencil", VectorNonce);
    // A valid proof has to be made first, otherwise each row would end with the error about the
    // missing proof and never reach the check it is meant for.
    QCOMPARE(scram.clientFinal(VectorServerFirst), VectorClientFinal);
    QVERIFY(!scram.verifyServerFinal(serverFinal));
    QCOMPARE(scram.error(), error);
}

void TestScramSha256::randomNonces()
{
    // Without a third argument the object makes its own nonce.
    const QByteArray first = ScramSha256("user", "pencil").clientFirst();
    const QByteArray second = ScramSha256("user", "pencil").clientFirst();
    QVERIFY(first.startsWith("n,,n=user,r="));
    // The prefix "n,,n=user,r=" is 12 characters, and 24 bytes give 24 / 3 * 4 = 32 characters
    // without padding.
    QCOMPARE(first.size(), qsizetype(12 + 32)); // 24 random bytes in base64
    QVERIFY(first != second);
}

QTEST_GUILESS_MAIN(TestScramSha256)
#include "tst_scramsha256.moc"
