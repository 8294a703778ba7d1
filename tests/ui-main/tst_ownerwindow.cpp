// SPDX-License-Identifier: GPL-3.0-or-later
// The window takes the owners' commands as the headless program does: an
// owner logged in to Anope adds a command from IRC while the Commands dialog
// is open with text typed in it. The typed text stays, the dialog adds its
// own command beside the owner's, and the list shows both once it is read
// again. The server is InspIRCd 3 with its IRCv3 modules, linked to Anope.
#include "UiTestSupport.h"

#include "tests/support/IrcTestClient.h"
#include "tests/support/ServicesNetwork.h"
#include "tests/support/TestCa.h"
#include "ui/Application.h"
#include "ui/CommandsForm_Unit.h"
#include "ui/MainForm_Unit.h"
#include "ui/MessageBox.h"
#include "ui/ProfilesForm_Unit.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <memory>

using namespace UiTest;
using namespace Qt::StringLiterals;

namespace {
const QByteArray Owner = "Hanna";
const QByteArray Password = "hanna-pass1";
const QByteArray Nick = "TvWindow";
const QByteArray Channel = "#window";

QAction *action(Application &app, const char *name)
{
    return app.mainForm()->findChild<QAction *>(QLatin1String(name));
}

QStringList listed(QListWidget *list)
{
    QStringList texts;
    for (int row = 0; row < list->count(); ++row)
        texts += list->item(row)->text();
    return texts;
}
} // namespace

class TestOwnerWindow : public QObject
{
    Q_OBJECT
private slots:
    void ownerAddsWhileCommandsDialogIsOpen();
};

void TestOwnerWindow::ownerAddsWhileCommandsDialogIsOpen()
{
    QApplication::setQuitOnLastWindowClosed(false);
    TestCa ca(u"Tervalon window owners CA"_s);
    QVERIFY2(ca.create(), qPrintable(ca.errorString()));
    QVERIFY2(ca.issue(u"loopback"_s, {u"IP:127.0.0.1"_s}), qPrintable(ca.errorString()));
    ServicesNetwork network(ca.certFile(u"loopback"_s), ca.keyFile(u"loopback"_s), true);
    QVERIFY2(network.start(), qPrintable(network.errorString()));
    QVERIFY2(network.registerAccount(Owner, Password), qPrintable(network.errorString()));

    ScratchDir dir(ScratchDir::WithProfileDir);
    QVERIFY(dir.isValid());
    QVERIFY(WriteProfiles(Record("Net", "127.0.0.1", network.port(), Nick, Channel)));
    QVERIFY(WriteBytes(ProfilePath(u"Net.ini"_s), "[Connection]\nPaceOutput=false\n[Owners]\nAccounts=Hanna\n"));
    IrcTestClient hanna;
    QVERIFY(hanna.registerAs(network.port(), Owner));
    hanna.send("PRIVMSG NickServ :IDENTIFY " + Password);
    QVERIFY(!hanna.waitForLine(IrcTestClient::command("900"), 10'000).isEmpty());
    QVERIFY(hanna.join(Channel));

    MessageBox::ResetForTest();
    Application app(0);
    app.mainForm()->show();
    QVERIFY(QTest::qWaitForWindowExposed(app.mainForm()));
    QVERIFY(ClosedBySteps(RunModal(
        app.profilesForm(),
        [&] {
            Control<QLineEdit>(app.profilesForm(), u"ProfilesEdit"_s)->setText(u"Net"_s);
            QTest::mouseClick(Control<QPushButton>(app.profilesForm(), u"LoadButton"_s), Qt::LeftButton);
        },
        [&] { action(app, "Profil1")->trigger(); })));
    QTest::mouseClick(Control<QPushButton>(app.mainForm(), u"OnlineButton"_s), Qt::LeftButton);
    QVERIFY(!hanna.waitForLine(IrcTestClient::from(Nick), 20'000).isEmpty()); // its JOIN

    TCommandsForm *form = app.commandsForm();
    QByteArray notice;
    QStringList before;
    QString typedCommand;
    QString typedLines;
    QVERIFY(ClosedBySteps(RunModal(
        form,
        [&] {
            auto *edit = Control<QLineEdit>(form, u"CommandsEdit"_s);
            auto *memo = Control<QPlainTextEdit>(form, u"MessageMemo"_s);
            QTest::keyClicks(edit, u"!typed"_s);
            QTest::keyClicks(memo, u"my line"_s);
            // The owner, while the dialog's own loop runs.
            hanna.send("PRIVMSG " + Nick + " :!add !rules Be kind.");
            notice = hanna.waitForLine(
                [](const QByteArray &line) { return IrcTestClient::from(Nick)(line) && line.contains(" NOTICE "); },
                10'000);
            before = listed(Control<QListWidget>(form, u"CommandsListBox"_s));
            typedCommand = edit->text();
            typedLines = memo->toPlainText();
            QTest::mouseClick(Control<QPushButton>(form, u"AddButton"_s), Qt::LeftButton);
            QTest::mouseClick(Control<QPushButton>(form, u"CancelButton"_s), Qt::LeftButton);
        },
        [&] { action(app, "Commands1")->trigger(); })));
    QVERIFY2(notice.endsWith(" NOTICE " + Owner + " :Made !rules with its first line"), notice.constData());
    // Nothing typed was lost, and the list was not read behind the user's back.
    QCOMPARE(typedCommand, u"!typed"_s);
    QCOMPARE(typedLines, u"my line"_s);
    QCOMPARE(before, QStringList{u"!info"_s});
    // Both commands are in the file, each whole, and the next showing lists them.
    QCOMPARE(ReadBytes(ProfilePath(u"Net.mao"_s)), QByteArray("C!rules\r\nMBe kind.\r\nC!typed\r\nMmy line\r\n"));
    QStringList after;
    QVERIFY(ClosedBySteps(RunModal(
        form,
        [&] {
            after = listed(Control<QListWidget>(form, u"CommandsListBox"_s));
            QTest::mouseClick(Control<QPushButton>(form, u"CancelButton"_s), Qt::LeftButton);
        },
        [&] { action(app, "Commands1")->trigger(); })));
    QCOMPARE(after, (QStringList{u"!info"_s, u"!rules"_s, u"!typed"_s}));
    // And the bot answers the owner's command in its channel.
    hanna.send("PRIVMSG " + Channel + " :!rules");
    const QByteArray answer = hanna.waitForLine(IrcTestClient::from(Nick), 10'000);
    QVERIFY2(answer.endsWith(" PRIVMSG " + Channel + " :Be kind."), answer.constData());
    QCOMPARE(MessageBox::TakeShown(), QList<MessageBox::Shown>());
    QTest::mouseClick(Control<QPushButton>(app.mainForm(), u"OfflineButton"_s), Qt::LeftButton);
}

QTEST_MAIN(TestOwnerWindow)
#include "tst_ownerwindow.moc"
