// SPDX-License-Identifier: GPL-3.0-or-later
#include "UiTestSupport.h"

#include "bot/InfoBox.h"
#include "storage/Profile.h"
#include "tests/support/InspircdServer.h"
#include "tests/support/IrcTestClient.h"
#include "tests/support/NgircdServer.h"
#include "ui/ErrorReport.h"
#include "ui/Application.h"
#include "ui/MainForm_Unit.h"
#include "ui/MessageBox.h"
#include "ui/ProfilesForm_Unit.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <memory>

using namespace UiTest;
using namespace Qt::StringLiterals;

namespace {
// The program under test, made anew for each test function.
Application *App = nullptr;

const QByteArray Channel = "#window";

// A command file as the commands dialog leaves it: a header line, then reply lines.
bool writeCommands(const QByteArray &profile, const QByteArray &bytes)
{
    return WriteBytes(ProfilePath(QString::fromLatin1(profile + ".mao")), bytes);
}

void click(QWidget *window, const char *name)
{
    QTest::mouseClick(window->findChild<QPushButton *>(QLatin1String(name)), Qt::LeftButton);
}

QString panel(const char *name)
{
    return App->mainForm()->findChild<QLabel *>(QLatin1String(name))->text();
}

QAction *action(const char *name)
{
    return App->mainForm()->findChild<QAction *>(QLatin1String(name));
}
} // namespace

// The whole bot from its window against a real ngircd, watched by a second client.
class TestEndToEnd : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void runsFromTheWindow();
    void closingWhileOnlineQuits();
    void historyLeftAloneFromTheWindow();

private:
    // Loads the profile in the profiles dialog, presses Online and waits for the bot's JOIN.
    // port: the server's; 0 for the ngircd of the test case.
    void goOnline(IrcTestClient &watcher, const QByteArray &nick, quint16 port = 0);
    // Asks the bot for text and checks its answer, line by line.
    void expectAnswer(IrcTestClient &watcher, const QByteArray &nick, const QByteArray &text,
                      const QByteArrayList &replies);
    // How the server relays the bot's lines (":nick!user@host"), as its JOIN showed.
    QByteArray mask(const IrcTestClient &, const QByteArray &) const { return m_mask; }

    QByteArray m_mask;

    std::unique_ptr<NgircdServer> m_server;
    std::unique_ptr<ScratchDir> m_dir;
};

void TestEndToEnd::initTestCase()
{
    QApplication::setQuitOnLastWindowClosed(false);
    m_server = std::make_unique<NgircdServer>();
    QVERIFY2(m_server->start(), qPrintable(m_server->errorString()));
}

void TestEndToEnd::init()
{
    m_dir = std::make_unique<ScratchDir>();
    QVERIFY(m_dir->isValid());
    MessageBox::ResetForTest();
    App = new Application(0); // ident on a free port: ngircd's query to port 113 finds nobody
    App->mainForm()->show();
    QVERIFY(QTest::qWaitForWindowExposed(App->mainForm()));
}

void TestEndToEnd::cleanup()
{
    delete std::exchange(App, nullptr);
    QCOMPARE(MessageBox::TakeShown(), QList<MessageBox::Shown>());
    MessageBox::ResetForTest();
    m_dir.reset();
}

void TestEndToEnd::goOnline(IrcTestClient &watcher, const QByteArray &nick, quint16 port)
{
    if (port == 0)
        port = m_server->port();
    QVERIFY(WriteProfiles(Record("Other") + Record("Net", "127.0.0.1", port, nick, Channel)));
    // Unpaced, as to a server that exempts the bot from flood limits: these
    // tests wait for whole replies within the client's few seconds. The
    // repeat rule off: they ask "!info" again and again within seconds.
    QVERIFY(WriteBytes(ProfilePath(u"Net.ini"_s), "[Connection]\nPaceOutput=false\n[Guard]\nRepeatSeconds=0\n"));
    QVERIFY(watcher.registerAs(port, "Watch" + nick));
    QVERIFY(watcher.join(Channel));

    QVERIFY(ClosedBySteps(RunModal(
        App->profilesForm(),
        [] {
            Control<QLineEdit>(App->profilesForm(), u"ProfilesEdit"_s)->setText(u"net"_s);
            click(App->profilesForm(), "LoadButton");
        },
        [] { action("Profil1")->trigger(); })));
    QCOMPARE(panel("StatusPanel1"), u"Profile: Net"_s);

    click(App->mainForm(), "OnlineButton");
    // The user name is "~Tervalon" when port 113 answers nobody, "Tervalon" when
    // some bot on this machine (another test's, perhaps) answers for it.
    const QByteArray join = watcher.waitForLine(IrcTestClient::from(nick), 10'000);
    const QByteArray masks[] = {":" + nick + "!~Tervalon@" + watcher.host(), ":" + nick + "!Tervalon@" + watcher.host()};
    m_mask = join == masks[0] + " JOIN :" + Channel ? masks[0] : masks[1];
    QCOMPARE(join, m_mask + " JOIN :" + Channel);
    QTRY_COMPARE(panel("StatusPanel0"), u"Status: Online"_s);
}

void TestEndToEnd::expectAnswer(IrcTestClient &watcher, const QByteArray &nick, const QByteArray &text,
                                const QByteArrayList &replies)
{
    watcher.send("PRIVMSG " + Channel + " :" + text);
    QByteArrayList expected;
    for (const QByteArray &reply : replies)
        expected << mask(watcher, nick) + " PRIVMSG " + Channel + " :" + reply;
    QCOMPARE(watcher.waitForLines(IrcTestClient::from(nick), int(expected.size())), expected);
}

void TestEndToEnd::runsFromTheWindow()
{
    const QByteArray nick = "TvWindow";
    IrcTestClient watcher;
    QVERIFY(ScratchDir::makeProfileDir());
    QVERIFY(writeCommands("Net", "C!rules\r\nMbe kind\r\nMno spam\r\n"));
    goOnline(watcher, nick);
    if (QTest::currentTestFailed())
        return;

    // The main loop: the box for "!info", the stored reply for a command of the profile.
    expectAnswer(watcher, nick, "!info", InfoBox());
    expectAnswer(watcher, nick, "!RULES", {"be kind", "no spam"});

    // The profiles dialog's loop.
    QVERIFY(ClosedBySteps(RunModal(
        App->profilesForm(),
        [&] {
            expectAnswer(watcher, nick, "!info", InfoBox());
            click(App->profilesForm(), "CancelButton");
        },
        [] { action("Profil1")->trigger(); })));

    // A message box's loop, on top of the dialog's: real boxes from here on.
    MessageBox::ShowRealBoxes();
    QString boxText;
    QTimer inBox; // runs inside the box's own loop
    inBox.setSingleShot(true);
    connect(&inBox, &QTimer::timeout, this, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        boxText = box->windowTitle() + u" | "_s + box->text();
        expectAnswer(watcher, nick, "!info", InfoBox());
        box->button(QMessageBox::Ok)->click();
    });
    QVERIFY(ClosedBySteps(RunModal(
        App->profilesForm(),
        [&] {
            Control<QLineEdit>(App->profilesForm(), u"ProfilesEdit"_s)->setText(u"missing"_s);
            inBox.start(0);
            click(App->profilesForm(), "LoadButton"); // "Profile not found." until the box closes
            click(App->profilesForm(), "CancelButton");
        },
        [] { action("Profil1")->trigger(); })));
    QCOMPARE(boxText, u"ERROR | Profile not found."_s);

    // The error report's box over the main window: Online while online, the
    // server changed meanwhile (as the IRC options dialog may do), is refused.
    const TProfile loaded = App->profile();
    App->profile().Server = "localhost";
    App->session().setOnlineEnabled(true);
    boxText.clear();
    inBox.start(0);
    click(App->mainForm(), "OnlineButton");
    QCOMPARE(boxText, u"tst_endtoend | "_s + ErrorText(u"Cannot change the server or port while connected"_s));
    App->profile() = loaded;
    MessageBox::ResetForTest();

    // Offline: the QUIT, and the window offline again.
    click(App->mainForm(), "OfflineButton");
    QCOMPARE(watcher.waitForLine(IrcTestClient::from(nick)),
             mask(watcher, nick) + " QUIT :\"\x02\x03" "8,1 " + Product::Banner + '"');
    QTRY_COMPARE(panel("StatusPanel0"), u"Status: Offline"_s);
    QTRY_VERIFY(App->mainForm()->findChild<QPushButton *>(u"OnlineButton"_s)->isEnabled()
                && !App->mainForm()->findChild<QPushButton *>(u"OfflineButton"_s)->isEnabled());
}

void TestEndToEnd::closingWhileOnlineQuits()
{
    const QByteArray nick = "TvClosing";
    IrcTestClient watcher;
    goOnline(watcher, nick);
    if (QTest::currentTestFailed())
        return;

    QVERIFY(App->mainForm()->close());
    QVERIFY(!App->mainForm()->isVisible());
    delete std::exchange(App, nullptr); // the application ends
    QCOMPARE(watcher.waitForLine(IrcTestClient::from(nick)),
             mask(watcher, nick) + " QUIT :\"\x02\x03" "8,1 " + Product::Banner + '"');
}

// On a modern InspIRCd, a command said in a +H channel before the bot came
// is replayed to it: left alone, and said so once in the profile's log; the
// same command said live is answered.
void TestEndToEnd::historyLeftAloneFromTheWindow()
{
    InspircdServer::Options options;
    options.ident = false;
    options.modern = true;
    InspircdServer modern(options);
    QVERIFY2(modern.start(), qPrintable(modern.errorString()));
    IrcTestClient earlier;
    QVERIFY(earlier.registerAs(modern.port(), "Earlier"));
    QVERIFY(earlier.join(Channel));
    earlier.send("MODE " + Channel + " +H 10:3600");
    earlier.send("PRIVMSG " + Channel + " :!rules");
    QVERIFY(!earlier.whois("Earlier").isEmpty()); // the server has taken the lines above

    const QByteArray nick = "TvHistory";
    IrcTestClient watcher;
    QVERIFY(ScratchDir::makeProfileDir());
    QVERIFY(writeCommands("Net", "C!rules\r\nMbe kind\r\n"));
    goOnline(watcher, nick, modern.port());
    if (QTest::currentTestFailed())
        return;
    QTRY_VERIFY_WITH_TIMEOUT(ReadBytes(ProfilePath(u"Net.log"_s)).contains("Left alone 1 replayed command in " + Channel),
                             10'000);
    expectAnswer(watcher, nick, "!rules", {"be kind"});
    QVERIFY(watcher.waitForLine(IrcTestClient::from(nick), 1'000).isEmpty()); // and nothing more
}

QTEST_MAIN(TestEndToEnd)
#include "tst_endtoend.moc"
