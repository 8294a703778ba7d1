// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/HeadlessProcess.h"
#include "tests/support/IrcTestClient.h"
#include "tests/support/NgircdServer.h"
#include "tests/support/ProfileBytes.h"

#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

// What systemd hears of a headless bot: its notification socket is a
// datagram socket of the test's own (NOTIFY_SOCKET), which collects every
// message: READY=1 once the first attempt is under way, STATUS= as the state
// changes, WATCHDOG=1 at half of WATCHDOG_USEC, STOPPING=1 on SIGTERM.
class TestNotify : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void notifications();

private:
    void read();
    // The messages so far, without the watchdog's.
    QByteArrayList states() const;
    int watchdogs() const { return int(m_messages.count("WATCHDOG=1")); }

    QTemporaryDir m_dir;
    int m_socket = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QByteArrayList m_messages;
};

void TestNotify::initTestCase()
{
    QVERIFY2(!HeadlessProcess::program().isEmpty(), "TERVALON_PROGRAM names no program");
    m_socket = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    QVERIFY(m_socket >= 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(m_dir.filePath(QStringLiteral("notify")));
    QVERIFY(size_t(path.size()) < sizeof address.sun_path);
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    QCOMPARE(::bind(m_socket, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
    m_notifier = std::make_unique<QSocketNotifier>(m_socket, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &TestNotify::read);
}

void TestNotify::cleanupTestCase()
{
    m_notifier.reset();
    if (m_socket >= 0)
        ::close(m_socket);
}

void TestNotify::read()
{
    char buffer[4096];
    ssize_t n;
    while ((n = ::recv(m_socket, buffer, sizeof buffer, 0)) >= 0) {
        // One datagram may carry several assignments, one a line.
        for (const QByteArray &line : QByteArray(buffer, n).split('\n'))
            if (!line.isEmpty())
                m_messages += line;
    }
}

QByteArrayList TestNotify::states() const
{
    QByteArrayList states = m_messages;
    states.removeAll("WATCHDOG=1");
    return states;
}

void TestNotify::notifications()
{
    NgircdServer::Options options;
    options.ident = false;
    options.penalty = false;
    NgircdServer ngircd(options);
    QVERIFY2(ngircd.start(), qPrintable(ngircd.errorString()));
    IrcTestClient watcher;
    QVERIFY(watcher.registerAs(ngircd.port(), "WatchNotify"));
    QVERIFY(watcher.join("#service"));

    HeadlessProcess bot;
    QVERIFY(bot.addProfile(Record("unit", "127.0.0.1", ngircd.port(), "TvNotify", "#service"), "unit"));
    QProcessEnvironment env = HeadlessProcess::cleanEnvironment();
    env.insert(QStringLiteral("NOTIFY_SOCKET"), m_dir.filePath(QStringLiteral("notify")));
    env.insert(QStringLiteral("WATCHDOG_USEC"), QStringLiteral("200000")); // a ping every 100 ms
    QVERIFY(bot.start("unit", {QStringLiteral("--ident-port"), QStringLiteral("0")}, env));

    const QByteArray port = QByteArray::number(ngircd.port());
    const QByteArrayList online{"STATUS=Connecting to 127.0.0.1 port " + port, "READY=1",
                                "STATUS=Online in #service as TvNotify"};
    QTRY_COMPARE_WITH_TIMEOUT(states(), online, 15'000);
    QVERIFY(!watcher.waitForLine(IrcTestClient::command("JOIN"), 10'000).isEmpty());
    // The watchdog is pinged while the loop runs, and only then.
    const int before = watchdogs();
    QTRY_VERIFY_WITH_TIMEOUT(watchdogs() >= before + 3, 5'000);

    // The server goes: the countdown, with the reason.
    ngircd.kill();
    QTRY_VERIFY_WITH_TIMEOUT(states().size() > online.size(), 10'000);
    const QByteArray reconnecting = states().at(online.size());
    QVERIFY2(reconnecting.startsWith("STATUS=Reconnecting in ") && reconnecting.endsWith(" s: the server closed it"),
             reconnecting.constData());

    bot.terminate();
    QVERIFY(bot.waitForExit(HeadlessProcess::StopWaitMs));
    QCOMPARE(bot.exitCode(), 0);
    read();
    QCOMPARE(states().mid(states().size() - 2), (QByteArrayList{"STOPPING=1", "STATUS=Stopping"}));
}

QTEST_GUILESS_MAIN(TestNotify)
#include "tst_notify.moc"
