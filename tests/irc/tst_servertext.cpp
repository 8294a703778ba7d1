// SPDX-License-Identifier: GPL-3.0-or-later
#include "bot/ServerText.h"

#include <QTest>

// The profile's server text as the session connects by it and the
// connection dialog checks it.
class TestServerText : public QObject
{
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
};

void TestServerText::parse_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("tls");

    QTest::newRow("host name") << QStringLiteral("irc.example.net") << QStringLiteral("irc.example.net") << false;
    QTest::newRow("address") << QStringLiteral("127.0.0.1") << QStringLiteral("127.0.0.1") << false;
    QTest::newRow("TLS") << QStringLiteral("ircs://irc.example.net") << QStringLiteral("irc.example.net") << true;
    QTest::newRow("prefix in capitals") << QStringLiteral("IRCS://Irc.Example.Net") << QStringLiteral("Irc.Example.Net") << true;
    QTest::newRow("prefix in mixed case") << QStringLiteral("IrCs://h") << QStringLiteral("h") << true;
    // TLS is reported even though no host is left, so a caller has to check for an empty host
    // itself.
    QTest::newRow("prefix alone") << QStringLiteral("ircs://") << QString() << true;
    QTest::newRow("spaces after the prefix kept") << QStringLiteral("ircs:// h ") << QStringLiteral(" h ") << true;
    // Nothing is trimmed before the prefix is looked for, so a leading space makes it part of the
    // host.
    QTest::newRow("space before the prefix") << QStringLiteral(" ircs://h") << QStringLiteral(" ircs://h") << false;
    QTest::newRow("one slash") << QStringLiteral("ircs:/h") << QStringLiteral("ircs:/h") << false;
    QTest::newRow("plain irc scheme kept whole") << QStringLiteral("irc://h") << QStringLiteral("irc://h") << false;
    QTest::newRow("empty") << QString() << QString() << false;
}

void TestServerText::parse()
{
    QFETCH(QString, server);
    QFETCH(QString, host);
    QFETCH(bool, tls);
    const ServerText parsed = ParseServerText(server);
    QCOMPARE(parsed.host, host);
    QCOMPARE(parsed.tls, tls);
    // The prefix a dialog shows is the one that is parsed.
    QCOMPARE(ParseServerText(TlsPrefix + parsed.host).host, parsed.host);
    QVERIFY(ParseServerText(TlsPrefix + parsed.host).tls);
}

QTEST_APPLESS_MAIN(TestServerText)
#include "tst_servertext.moc"
