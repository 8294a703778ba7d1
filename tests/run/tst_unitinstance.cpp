// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/HeadlessProcess.h"
#include "tests/support/ProfileBytes.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTest>

// The profile is the unit's instance name: systemd escapes a name such as
// "my bot" into tervalon@my\x20bot, and each unit's ExecStart must hand the
// bot the name itself (%I), not its escaped form (%i), which no profile has.
// The ExecStart lines of both installed units, their specifiers filled in as
// systemd fills them (the escaping by systemd-escape), run with the built
// program and launcher.
class TestUnitInstance : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void profileIsTheInstance_data();
    void profileIsTheInstance();
};

namespace {
// The words of a unit's ExecStart line; empty when it has none.
QStringList ExecStart(const QString &unitFile)
{
    QFile file(unitFile);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray &line : file.readAll().split('\n'))
        if (line.startsWith("ExecStart="))
            return QString::fromUtf8(line.mid(10)).split(u' ', Qt::SkipEmptyParts);
    return {};
}

QString Escaped(const QString &name)
{
    QProcess escape;
    escape.start(QStringLiteral("systemd-escape"), {QStringLiteral("--"), name});
    if (!escape.waitForFinished(5'000) || escape.exitCode() != 0)
        return {};
    return QString::fromUtf8(escape.readAllStandardOutput()).trimmed();
}
} // namespace

void TestUnitInstance::initTestCase()
{
    QVERIFY2(!HeadlessProcess::program().isEmpty(), "TERVALON_PROGRAM names no program");
    QCOMPARE(Escaped(QStringLiteral("my bot")), QStringLiteral("my\\x20bot"));
}

void TestUnitInstance::profileIsTheInstance_data()
{
    QTest::addColumn<QString>("unit"); // the environment variable naming it
    QTest::addColumn<QString>("profile");
    for (const char *unit : {"TERVALON_SYSTEM_UNIT", "TERVALON_USER_UNIT"}) {
        const QString name = QString::fromLatin1(unit);
        QTest::addRow("%s, plain name", unit) << name << QStringLiteral("home");
        QTest::addRow("%s, a space", unit) << name << QStringLiteral("my bot");
        QTest::addRow("%s, dash and backslash", unit) << name << QStringLiteral("a-b\\c");
    }
}

void TestUnitInstance::profileIsTheInstance()
{
    QFETCH(QString, unit);
    QFETCH(QString, profile);
    QStringList command = ExecStart(qEnvironmentVariable(qPrintable(unit)));
    QVERIFY2(!command.isEmpty(), qPrintable(QStringLiteral("no ExecStart line in ") + qEnvironmentVariable(qPrintable(unit))));
    const bool user = unit == QLatin1String("TERVALON_USER_UNIT");
    // The system unit's --data %S/tervalon, the user unit's launcher folder
    // $XDG_DATA_HOME/tervalon: both "tervalon" in the temporary folder.
    HeadlessProcess bot(QStringLiteral("tervalon"));
    const QString instance = Escaped(profile);
    QVERIFY(!instance.isEmpty());
    for (QString &word : command)
        word.replace(QLatin1String("%I"), profile).replace(QLatin1String("%i"), instance).replace(QLatin1String("%S"), bot.tempDir());
    // The packaged programs are the built ones here.
    const QString bin = QFileInfo(HeadlessProcess::program()).absolutePath();
    QCOMPARE(command.first(), user ? QStringLiteral("/usr/bin/tervalon-launch") : QStringLiteral("/usr/bin/tervalon"));
    command.first().replace(QLatin1String("/usr/bin"), bin);
    command += {QStringLiteral("--ident-port"), QStringLiteral("0")};

    QTcpServer server; // where the profile leads: a connection is all this needs
    QVERIFY(server.listen(QHostAddress::LocalHost));
    QVERIFY(bot.addProfile(Record(profile.toLatin1(), "127.0.0.1", server.serverPort(), "TvUnit", "#units"),
                           profile.toLatin1()));
    QProcessEnvironment env = HeadlessProcess::cleanEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), bot.tempDir());
    QVERIFY(bot.startWith(command.takeFirst(), command, env));
    // Written as every name is, a backslash doubled.
    const QString shown = QString(profile).replace(QLatin1String("\\"), QLatin1String("\\\\"));
    QVERIFY2(bot.waitForLine(QStringLiteral("Profile: ") + shown), qPrintable(bot.lines().join(u'\n')));
    QVERIFY(server.hasPendingConnections() || server.waitForNewConnection(10'000));
    bot.terminate();
    QVERIFY(bot.waitForExit(HeadlessProcess::StopWaitMs));
    QCOMPARE(bot.exitCode(), 0);
}

QTEST_GUILESS_MAIN(TestUnitInstance)
#include "tst_unitinstance.moc"
