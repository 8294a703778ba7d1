// SPDX-License-Identifier: GPL-3.0-or-later
#include "bot/IdentResponder.h"
#include "run/CommandLine.h"
#include "tests/support/HeadlessProcess.h"
#include "tests/support/IrcTestClient.h"
#include "tests/support/NgircdServer.h"
#include "tests/support/ProfileBytes.h"
#include "tests/support/ScratchDir.h"
#include "ui/ActivityModel.h"
#include "ui/Application.h"
#include "ui/MainForm_Unit.h"
#include "ui/MessageBox.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QTcpServer>
#include <QTest>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <memory>

Q_DECLARE_METATYPE(MessageBox::Shown)

// Port 113 as an ordinary user meets it: the kernel refuses it for want of
// permission. Both programs go online at once without ident (the server shows
// "~" before the user name) and say so once, naming the setcap that mends it,
// in the activity window, the log and standard error. The window is this
// test's own process without the capability (as root loses it here); the
// headless program is the real one, started without it.
class TestIdentRefused : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void window();
    void headless();

private:
    std::unique_ptr<NgircdServer> m_ngircd;
    bool m_privileged = false; // the test started with the right to open ports below 1024
};

namespace {
const QByteArray Channel = "#noident";
// Longer than the bots are given below, so a bot that waited for the port
// would be seen not to be online.
const QString IdentWait = QStringLiteral("30");
const int OnlineMs = 10'000;

// Drops CAP_NET_BIND_SERVICE from this process, which any process may do.
bool DropBindCapability()
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (::syscall(SYS_capget, &header, data) != 0)
        return false;
    const unsigned bit = 1u << (CAP_NET_BIND_SERVICE % 32);
    __user_cap_data_struct &word = data[CAP_NET_BIND_SERVICE / 32];
    word.effective &= ~bit;
    word.permitted &= ~bit;
    word.inheritable &= ~bit;
    return ::syscall(SYS_capset, &header, data) == 0;
}

// True when the kernel refuses this process a port below 1024.
bool LowPortsRefused()
{
    QTcpServer probe;
    return !probe.listen(QHostAddress::LocalHost, 1) && probe.serverError() == QAbstractSocket::SocketAccessError;
}

// The log file's lines without their time stamps.
QStringList LogLines(const QString &path)
{
    QFile log(path);
    QStringList lines;
    if (!log.open(QIODevice::ReadOnly))
        return lines;
    for (const QByteArray &line : log.readAll().split('\n'))
        if (!line.isEmpty())
            lines += QString::fromLatin1(line).section(u' ', 1);
    return lines;
}
} // namespace

void TestIdentRefused::initTestCase()
{
    QVERIFY2(!HeadlessProcess::program().isEmpty(), "TERVALON_PROGRAM names no program");
    NgircdServer::Options options;
    options.ident = false; // the bots are refused 113 anyway; nothing else of this machine is asked
    options.penalty = false;
    m_ngircd = std::make_unique<NgircdServer>(options);
    QVERIFY2(m_ngircd->start(), qPrintable(m_ngircd->errorString()));
    m_privileged = !LowPortsRefused();
    QVERIFY(DropBindCapability());
    QVERIFY2(LowPortsRefused(), "the test could not give up the right to open ports below 1024");
}

// Online pressed in the window: no error box, the bot in its channel, and
// the one line in the activity window and the log.
void TestIdentRefused::window()
{
    IrcTestClient watcher;
    QVERIFY(watcher.registerAs(m_ngircd->port(), "WatchWindow"));
    QVERIFY(watcher.join(Channel));
    ScratchDir scratch(ScratchDir::WithProfileDir);
    QVERIFY(scratch.isValid());
    QVERIFY(WriteBytes(ProfilePath(QStringLiteral("profiles.dat")),
                       Record("home", "127.0.0.1", m_ngircd->port(), "TvWindow", Channel)));
    MessageBox::ResetForTest();
    StartOptions options;
    options.profile = QStringLiteral("home");
    Application tervalon(Session::DefaultIdentPort);
    tervalon.start(options);
    auto *online = tervalon.mainForm()->findChild<QPushButton *>(QStringLiteral("OnlineButton"));
    QVERIFY(online && online->isEnabled());
    QTest::mouseClick(online, Qt::LeftButton);

    const QByteArray join = watcher.waitForLine(IrcTestClient::from("TvWindow"), OnlineMs);
    QCOMPARE(join, ":TvWindow!~Tervalon@" + watcher.host() + " JOIN :" + Channel);
    QCOMPARE(MessageBox::TakeShown(), QList<MessageBox::Shown>{});
    const QString said = IdentResponder::WithoutIdentText(113, QCoreApplication::applicationFilePath());
    int shown = 0;
    for (int row = 0; row < tervalon.activity().rowCount(); ++row)
        shown += tervalon.activity().event(row).text == said;
    QCOMPARE(shown, 1);
    tervalon.session().OfflineButtonClick();
    QCOMPARE(LogLines(ProfilePath(QStringLiteral("home.log"))).count(QStringLiteral("warning no-ident: ") + said), 1);
}

// The headless program, started as a user without root starts it: online
// at once, though it would wait 30 s for a port held by another bot.
void TestIdentRefused::headless()
{
    IrcTestClient watcher;
    QVERIFY(watcher.registerAs(m_ngircd->port(), "WatchHeadless"));
    QVERIFY(watcher.join(Channel));
    HeadlessProcess bot;
    QVERIFY(bot.addProfile(Record("home", "127.0.0.1", m_ngircd->port(), "TvHeadless", Channel), "home"));
    QStringList command{HeadlessProcess::program(), QStringLiteral("--headless"), QStringLiteral("--data"),
                        bot.dataDir(), QStringLiteral("--profile"), QStringLiteral("home"),
                        QStringLiteral("--ident-wait"), IdentWait};
    // A child of root takes its capabilities back from the bounding set:
    // setpriv leaves it out there too. An ordinary user's child has none.
    if (m_privileged)
        command = QStringList{QStringLiteral("--inh-caps=-net_bind_service"),
                              QStringLiteral("--bounding-set=-net_bind_service")}
            + command;
    const QString program = m_privileged ? QStringLiteral("setpriv") : command.takeFirst();
    QVERIFY(bot.startWith(program, command));
    const QByteArray join = watcher.waitForLine(IrcTestClient::from("TvHeadless"), OnlineMs);
    QCOMPARE(join, ":TvHeadless!~Tervalon@" + watcher.host() + " JOIN :" + Channel);
    QVERIFY(bot.waitForLine(QStringLiteral("Joined ") + QString::fromLatin1(Channel)));
    const QString said = IdentResponder::WithoutIdentText(113, QFileInfo(HeadlessProcess::program()).canonicalFilePath());
    const QString port = QString::number(m_ngircd->port());
    QCOMPARE(bot.lines().mid(0, 3), (QStringList{QStringLiteral("Profile: home"), said,
                                                 QStringLiteral("Connecting to 127.0.0.1 port ") + port}));
    QCOMPARE(bot.lines().count(said), 1);
    bot.terminate();
    QVERIFY(bot.waitForExit(HeadlessProcess::StopWaitMs));
    QCOMPARE(bot.exitCode(), 0);
    QCOMPARE(LogLines(bot.dataDir() + QStringLiteral("/PROFILES/home.log")).count(QStringLiteral("warning no-ident: ") + said),
             1);
}

QTEST_MAIN(TestIdentRefused)
#include "tst_identrefused.moc"
