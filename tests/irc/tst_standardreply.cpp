// SPDX-License-Identifier: GPL-3.0-or-later
// The server's standard replies (FAIL, WARN, NOTE) read from their lines.
#include "bot/IrcMessage.h"
#include "bot/StandardReply.h"

#include <QTest>

// Each row goes the whole way from raw line through IrcMessage::Parse() to StandardReply::Of(), so
// tags and prefixes are covered too.
class TestStandardReply : public QObject
{
    Q_OBJECT
private slots:
    void read_data();
    void read();
};

void TestStandardReply::read_data()
{
    QTest::addColumn<QByteArray>("line");
    // The kind travels as an int, which Qt Test can store and print without further declarations.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("text");
    using K = StandardReply::Kind;
    // The context, "#tervalon", is left out of the text: just the command, the code and the
    // description remain.
    QTest::newRow("FAIL with a context")
        << QByteArray(":srv FAIL JOIN CHANNEL_FULL #tervalon :The channel is full") << int(K::Fail)
        << QStringLiteral("FAIL JOIN CHANNEL_FULL: The channel is full");
    QTest::newRow("FAIL without a prefix, about no command")
        << QByteArray("FAIL * ACCOUNT_REQUIRED :Log in first") << int(K::Fail)
        << QStringLiteral("FAIL * ACCOUNT_REQUIRED: Log in first");
    QTest::newRow("WARN") << QByteArray(":srv WARN REHASH CERTS_EXPIRED :Certificate expires soon") << int(K::Warn)
                          << QStringLiteral("WARN REHASH CERTS_EXPIRED: Certificate expires soon");
    QTest::newRow("NOTE, tagged") << QByteArray("@time=x :srv NOTE * OPER_MESSAGE :hello") << int(K::Note)
                                  << QStringLiteral("NOTE * OPER_MESSAGE: hello");
    // The literal is split because a hex escape takes in all hex digits that follow, and "\x034b"
    // would be one escape. The control byte comes out as the four visible characters \x03.
    QTest::newRow("control bytes shown, never obeyed")
        << QByteArray(":srv FAIL JOIN X :a\x03" "4b") << int(K::Fail) << QStringLiteral("FAIL JOIN X: a\\x034b");
    QTest::newRow("a FAIL without its description is none") << QByteArray(":srv FAIL JOIN") << int(K::None)
                                                             << QString();
    // The message's command decides, not words in its text.
    QTest::newRow("a user's PRIVMSG saying FAIL is none")
        << QByteArray(":ann!a@h PRIVMSG #c :FAIL JOIN X :y") << int(K::None) << QString();
    QTest::newRow("a numeric is none") << QByteArray(":srv 471 bot #c :Cannot join") << int(K::None) << QString();
}

void TestStandardReply::read()
{
    QFETCH(QByteArray, line);
    QFETCH(int, kind);
    QFETCH(QString, text);
    const StandardReply reply = StandardReply::Of(IrcMessage::Parse(line));
    QCOMPARE(int(reply.kind), kind);
    // The text is compared for real replies alone; the empty text in the other rows is a
    // placeholder.
    if (reply.kind != StandardReply::Kind::None)
        QCOMPARE(reply.text(), text);
}

QTEST_GUILESS_MAIN(TestStandardReply)
#include "tst_standardreply.moc"
