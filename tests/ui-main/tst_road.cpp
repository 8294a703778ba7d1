// SPDX-License-Identifier: GPL-3.0-or-later
#include "UiTestSupport.h"

#include "bot/InfoBox.h"
#include "storage/Profile.h"
#include "tests/support/IrcTestClient.h"
#include "tests/support/NgircdServer.h"
#include "ui/Application.h"
#include "ui/CommandsForm_Unit.h"
#include "ui/ConnectionForm_Unit.h"
#include "ui/IRCOptionsForm_Unit.h"
#include "ui/MainForm_Unit.h"
#include "ui/MessageBox.h"
#include "ui/ProfilesForm_Unit.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

using namespace UiTest;
using namespace Qt::StringLiterals;

namespace {
// The program under test, made anew for each test function.
Application *App = nullptr;

const QByteArray Channel = "#road";
const QByteArray Nick = "RoadBot";

template <typename T>
T *control(QWidget *window, const char *name)
{
    return Control<T>(window, QLatin1String(name));
}

void click(QWidget *window, const char *name)
{
    QTest::mouseClick(control<QPushButton>(window, name), Qt::LeftButton);
}

// Replaces what a field holds by typing, as a user would: select all, then type.
void typeInto(QWidget *field, const QString &text)
{
    field->setFocus();
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_Delete);
    QTest::keyClicks(field, text);
}

// Typed into the memo line by line, each but the last ended with Enter.
void typeLines(QPlainTextEdit *memo, const QStringList &lines)
{
    typeInto(memo, QString());
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QTest::keyClicks(memo, lines[i]);
        if (i + 1 < lines.size())
            QTest::keyClick(memo, Qt::Key_Return);
    }
}

QString panel(const char *name)
{
    return control<QLabel>(App->mainForm(), name)->text();
}
} // namespace

// The road of one command, walked from the window as a user walks it: a new
// profile, its server settings, a command with two reply lines, Online, a user
// asking in the channel, a reply line changed while online, Offline.
class TestRoad : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void wholeRoad();

private:
    // The bot's answer to text said in the channel, as the other user reads it.
    QByteArrayList answer(const QByteArray &text, int lines);

    std::unique_ptr<ScratchDir> m_dir;
    NgircdServer m_server;
    IrcTestClient m_user;
    QByteArray m_mask;
};

void TestRoad::initTestCase()
{
    QApplication::setQuitOnLastWindowClosed(false);
    QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
    m_dir = std::make_unique<ScratchDir>();
    QVERIFY(m_dir->isValid());
    MessageBox::ResetForTest();
    App = new Application(0); // ident on a free port
    App->mainForm()->show();
    QVERIFY(QTest::qWaitForWindowExposed(App->mainForm()));
}

void TestRoad::cleanupTestCase()
{
    delete std::exchange(App, nullptr);
    m_dir.reset();
}

QByteArrayList TestRoad::answer(const QByteArray &text, int lines)
{
    m_user.send("PRIVMSG " + Channel + " :" + text);
    const QByteArray head = m_mask + " PRIVMSG " + Channel + " :";
    QByteArrayList texts;
    for (const QByteArray &line : m_user.waitForLines(IrcTestClient::from(Nick), lines))
        texts += line.startsWith(head) ? line.mid(head.size()) : "unexpected: " + line;
    return texts;
}

void TestRoad::wholeRoad()
{
    const auto menu = [](const char *item) { return [item] { control<QAction>(App->mainForm(), item)->trigger(); }; };

    // Program > Profil: type "home", Enter creates it and closes the dialog.
    QVERIFY(ClosedBySteps(RunModal(
        App->profilesForm(),
        [] {
            auto *edit = control<QLineEdit>(App->profilesForm(), "ProfilesEdit");
            QTest::keyClicks(edit, u"home"_s);
            QTest::keyClick(edit, Qt::Key_Return);
        },
        menu("Profil1"))));
    QCOMPARE(panel("StatusPanel1"), u"Profile: home"_s);
    QVERIFY(control<QAction>(App->mainForm(), "IRC1")->isEnabled());

    // Options > IRC: server, port, nickname and channel; Apply.
    const quint16 port = m_server.port();
    QVERIFY(ClosedBySteps(RunModal(
        App->ircOptionsForm(),
        [port] {
            typeInto(control<QComboBox>(App->ircOptionsForm(), "IRCServerComboBox")->lineEdit(), u"127.0.0.1"_s);
            typeInto(control<QLineEdit>(App->ircOptionsForm(), "PortEdit"), QString::number(port));
            typeInto(control<QLineEdit>(App->ircOptionsForm(), "BotNickEdit"), QString::fromLatin1(Nick));
            typeInto(control<QLineEdit>(App->ircOptionsForm(), "ChannelEdit"), QString::fromLatin1(Channel));
            click(App->ircOptionsForm(), "ApplyButton");
        },
        menu("IRC1"))));
    QCOMPARE(App->profile(), (TProfile{"home", "127.0.0.1", port, Nick, Channel}));

    // Options > Connection: this test server exempts the bot from flood
    // limits, so the replies are awaited within a client's few seconds.
    QVERIFY(ClosedBySteps(RunModal(
        App->connectionForm(),
        [] {
            auto *pace = control<QCheckBox>(App->connectionForm(), "PaceCheckBox");
            QVERIFY(pace->isChecked());
            QTest::mouseClick(pace, Qt::LeftButton, {}, QPoint(6, pace->height() / 2));
            click(App->connectionForm(), "ApplyButton");
        },
        menu("Connection1"))));

    // Options > Commands: "!rules" with two reply lines; Add; Cancel.
    QVERIFY(ClosedBySteps(RunModal(
        App->commandsForm(),
        [] {
            QTest::keyClicks(control<QLineEdit>(App->commandsForm(), "CommandsEdit"), u"!rules"_s);
            typeLines(control<QPlainTextEdit>(App->commandsForm(), "MessageMemo"),
                      {u"be nice"_s, u"no spam"_s});
            click(App->commandsForm(), "AddButton");
            click(App->commandsForm(), "CancelButton");
        },
        menu("Commands1"))));

    // Online, with another user in the channel.
    QVERIFY(m_user.registerAs(port, "Walker"));
    QVERIFY(m_user.join(Channel));
    click(App->mainForm(), "OnlineButton");
    const QByteArray join = m_user.waitForLine(IrcTestClient::from(Nick), 10'000);
    m_mask = join.left(join.indexOf(' '));
    QVERIFY2(m_mask == ":" + Nick + "!~Tervalon@" + m_user.host() || m_mask == ":" + Nick + "!Tervalon@" + m_user.host(),
             join.constData());
    QCOMPARE(join, m_mask + " JOIN :" + Channel);
    QTRY_COMPARE(panel("StatusPanel0"), u"Status: Online"_s);

    QCOMPARE(answer("!rules", 2), (QByteArrayList{"be nice", "no spam"}));

    // While online: pick "!rules" in the list, change its first line, Apply.
    QVERIFY(ClosedBySteps(RunModal(
        App->commandsForm(),
        [] {
            auto *list = control<QListWidget>(App->commandsForm(), "CommandsListBox");
            const QList<QListWidgetItem *> found = list->findItems(u"!rules"_s, Qt::MatchExactly);
            QCOMPARE(found.size(), 1);
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                              list->visualItemRect(found.first()).center());
            auto *memo = control<QPlainTextEdit>(App->commandsForm(), "MessageMemo");
            QCOMPARE(memo->toPlainText(), u"be nice\nno spam\n"_s);
            typeLines(memo, {u"be kind"_s, u"no spam"_s});
            click(App->commandsForm(), "ApplyButton");
            click(App->commandsForm(), "CancelButton");
        },
        menu("Commands1"))));
    QCOMPARE(answer("!RULES", 2), (QByteArrayList{"be kind", "no spam"}));

    // Offline: the other user sees the QUIT with the banner.
    click(App->mainForm(), "OfflineButton");
    QCOMPARE(m_user.waitForLine(IrcTestClient::from(Nick)),
             m_mask + " QUIT :\"\x02\x03" "8,1 " + Product::Banner + '"');
    QTRY_COMPARE(panel("StatusPanel0"), u"Status: Offline"_s);
    QCOMPARE(MessageBox::TakeShown(), QList<MessageBox::Shown>());
}

QTEST_MAIN(TestRoad)
#include "tst_road.moc"
