// SPDX-License-Identifier: GPL-3.0-or-later
// What a run loads: the headless program carries no widget, painting or font
// library, the keyring's libraries only when a profile's login needs the
// keyring, and TLS only for an ircs:// server. Read from the running
// program's own memory map, and in the profile bot for the keyring.

#include "run/ProfileBot.h"
#include "storage/ConnectionSettings.h"
#include "tests/support/HeadlessProcess.h"
#include "tests/support/ProfileBytes.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/ScriptedServer.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>

class TestLazyLoad : public QObject
{
    Q_OBJECT
private slots:
    void headlessLoads_data();
    void headlessLoads();
    void keyringOnlyForAPlainLogin_data();
    void keyringOnlyForAPlainLogin();
};

namespace {
// The libraries a process has mapped, by the names that tell them apart.
QStringList Loaded(qint64 pid)
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    if (!maps.open(QIODevice::ReadOnly))
        return {QStringLiteral("<no maps>")};
    const QString all = QString::fromLocal8Bit(maps.readAll());
    QStringList found;
    const std::pair<const char *, const char *> kinds[] = {
        {"widgets", "libQt6Widgets"}, {"painting", "libQt6Gui"}, {"fonts", "libfreetype"},
        {"window module", "tervalon-window"}, {"keyring module", "tervalon-keyring"}, {"D-Bus", "libQt6DBus"},
        {"QtKeychain", "libqt6keychain"}, {"TLS", "/tls/"},
    };
    for (const auto &[kind, name] : kinds)
        if (all.contains(QLatin1String(name)))
            found += QLatin1String(kind);
    return found;
}
} // namespace

void TestLazyLoad::headlessLoads_data()
{
    QTest::addColumn<QByteArray>("server");
    QTest::addColumn<QStringList>("loaded");
    QTest::newRow("plain server, no login") << QByteArray("127.0.0.1") << QStringList();
    QTest::newRow("ircs:// server") << QByteArray("ircs://127.0.0.1") << QStringList{u"TLS"_qs};
}

// Once it has connected, where everything an attempt needs is loaded.
void TestLazyLoad::headlessLoads()
{
    QFETCH(QByteArray, server);
    QFETCH(QStringList, loaded);
    QVERIFY2(!HeadlessProcess::program().isEmpty(), "TERVALON_PROGRAM names no program");
    ScriptedServer irc; // takes the connection; a TLS hello gets no answer, which is all this needs
    HeadlessProcess bot;
    QVERIFY(bot.addProfile(Record("home", server, irc.port(), "TvLazy", "#lazy"), "home"));
    QVERIFY(bot.start("home", {u"--ident-port"_qs, u"0"_qs}));
    QVERIFY2(irc.waitForConnection(10'000), qPrintable(bot.lines().join(u'\n')));
    QCOMPARE(Loaded(bot.pid()), loaded);
}

void TestLazyLoad::keyringOnlyForAPlainLogin_data()
{
    QTest::addColumn<int>("mechanism");
    QTest::addColumn<bool>("serverPassword");
    QTest::addColumn<bool>("credential");
    QTest::addColumn<bool>("keyring");
    QTest::newRow("no login") << int(LoginMechanism::None) << false << false << false;
    QTest::newRow("EXTERNAL: a certificate, no password") << int(LoginMechanism::External) << false << false << false;
    QTest::newRow("PLAIN with the service manager's credential") << int(LoginMechanism::Plain) << false << true << false;
    QTest::newRow("PLAIN, the password in the keyring") << int(LoginMechanism::Plain) << false << false << true;
    QTest::newRow("server password with the credential") << int(LoginMechanism::None) << true << true << false;
    QTest::newRow("server password in the keyring") << int(LoginMechanism::None) << true << false << true;
    QTest::newRow("PLAIN and server password, both credentials") << int(LoginMechanism::Plain) << true << true << false;
}

// The profile bot reads a password only for a PLAIN login or a server
// password, each without its credential.
void TestLazyLoad::keyringOnlyForAPlainLogin()
{
    QFETCH(int, mechanism);
    QFETCH(bool, serverPassword);
    QFETCH(bool, credential);
    QFETCH(bool, keyring);
    ScratchDir dir(ScratchDir::WithProfileDir);
    QVERIFY(dir.isValid());
    if (credential) {
        QVERIFY(WriteBytes(dir.path() + u"/password"_qs, "s3cret\n"));
        QVERIFY(WriteBytes(dir.path() + u"/server-password"_qs, "z3nc:pass\n"));
        qputenv("CREDENTIALS_DIRECTORY", dir.path().toLocal8Bit());
    }
    ConnectionSettings settings;
    settings.Mechanism = LoginMechanism(mechanism);
    settings.Account = "tv";
    settings.UseServerPassword = serverPassword;
    SaveConnectionSettings("home", settings);
    ProfileBot bot(0);
    bot.profile() = MakeProfile("home", "ircs://127.0.0.1", 6697, "TvLazy", "#lazy");
    bool settled = false;
    bot.takeSettings([&settled] { settled = true; });
    QVERIFY(QTest::qWaitFor([&] { return settled; }, 10'000));
    qunsetenv("CREDENTIALS_DIRECTORY");
    QCOMPARE(bot.passwords().isLoaded(), keyring);
    QCOMPARE(bot.password(), credential && mechanism == int(LoginMechanism::Plain) ? QByteArray("s3cret") : QByteArray());
    QCOMPARE(bot.serverPassword(), credential && serverPassword ? QByteArray("z3nc:pass") : QByteArray());
}

QTEST_GUILESS_MAIN(TestLazyLoad)
#include "tst_lazyload.moc"
