// SPDX-License-Identifier: GPL-3.0-or-later
#include "bot/EventLog.h"
#include "storage/ConnectionSettings.h"
#include "storage/ProfileFolder.h"
#include "tests/support/BotUnderTest.h"
#include "tests/support/IrcTestClient.h"
#include "tests/support/NgircdServer.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/ui/ModalDialog.h"
#include "ui/ActivityForm_Unit.h"
#include "ui/ActivityModel.h"
#include "ui/Application.h"
#include "ui/IRCOptionsForm_Unit.h"
#include "ui/MainForm_Unit.h"
#include "ui/MessageBox.h"
#include "ui/ProfilesForm_Unit.h"
#include "ui/TrayIcon.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QDateTime>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

// The activity of a run as the user sees it, on a private X display with a
// tray: the events of the road against a real server, in order, in the
// activity window's model and in the log file; the window driven with keys
// and photographed; the tray icon following Online and Offline; the start in
// the tray. One program for the whole run, as a user has it.
class TestActivity : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void road();
    void reconnection();
    void windowByKeys();
    void followsNewLines();
    void logFailureShownOnce();
    void startsInTheTray();
    void quitFromTheTray();
    void minimizedWithoutTray();

private:
    QStringList modelLines() const;
    QStringList logLines() const;
    QString trayTip() const;

    std::unique_ptr<ScratchDir> m_dir;
    std::unique_ptr<NgircdServer> m_server;
    std::unique_ptr<Application> m_app;
    IrcTestClient m_user;
    QByteArray m_userMask;
};

// The desktop's notification service, as the test's private session bus has it.
class FakeNotifications : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    QStringList calls; // "replaces <id>: summary: body"

public slots:
    uint Notify(const QString &, uint replaces, const QString &, const QString &summary, const QString &body,
                const QStringList &, const QVariantMap &, int)
    {
        calls += u"replaces %1: %2: %3"_s.arg(replaces).arg(summary, body);
        return uint(calls.size()) + 40;
    }
};

namespace {
const QByteArray Channel = "#road";
const QByteArray Nick = "RoadBot";

template <typename T>
T *control(QWidget *window, const char *name)
{
    T *found = window->findChild<T *>(QLatin1String(name));
    if (!found)
        qWarning("no control %s", name);
    return found;
}

QAction *trayAction(TTrayIcon *tray, const char *name)
{
    return tray->menu()->findChild<QAction *>(QLatin1String(name));
}
} // namespace

QStringList TestActivity::modelLines() const
{
    QStringList lines;
    ActivityModel &model = m_app->activity();
    for (int row = 0; row < model.rowCount(); ++row)
        lines += SessionEvent::KindName(model.event(row).kind) + u": "_s + model.event(row).text;
    return lines;
}

// The log's lines as "kind: text", the time and severity cut off.
QStringList TestActivity::logLines() const
{
    QStringList lines;
    for (const QByteArray &line : ReadBytes(EventLogFile("home")).split('\n'))
        if (!line.isEmpty())
            lines += QString::fromUtf8(line).section(u' ', 2);
    return lines;
}

QString TestActivity::trayTip() const
{
    return m_app->trayIcon() ? m_app->trayIcon()->icon()->toolTip() : u"<no tray>"_s;
}

void TestActivity::initTestCase()
{
    QApplication::setQuitOnLastWindowClosed(false);
    QVERIFY2(QGuiApplication::platformName() == u"xcb", "run this through tests/support/with-xvfb");
    m_dir = std::make_unique<ScratchDir>(ScratchDir::WithProfileDir);
    QVERIFY(m_dir->isValid());
    MessageBox::ResetForTest();
    if (qEnvironmentVariable("TERVALON_TEST_TRAY") == u"yes")
        QVERIFY2(QTest::qWaitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 10'000), "no tray came up");

    // The settings first, so the profile takes them when it is made: no
    // pacing (this server exempts the bot), the log kept (the default).
    ConnectionSettings settings;
    settings.PaceOutput = false;
    SaveConnectionSettings("home", settings);
    m_app = std::make_unique<Application>(0);
    m_app->session().setTimeouts(ScaledTimeouts(TimeoutsFor::RealServer));
    QVERIFY(ClosedBySteps(RunModal(m_app->profilesForm(), [this] {
        auto *edit = control<QLineEdit>(m_app->profilesForm(), "ProfilesEdit");
        QTest::keyClicks(edit, u"home"_s);
        QTest::keyClick(edit, Qt::Key_Return);
    })));
    m_app->mainForm()->ProfilesClosed();
    QCOMPARE(m_app->eventLog().profile(), QByteArray("home"));
    m_app->commands().AddCommand("!rules", {"be nice"});
}

void TestActivity::cleanupTestCase()
{
    if (m_app)
        m_app->mainForm()->close();
    m_app.reset();
    m_server.reset();
    m_dir.reset();
}

// Online, "!rules" from a user, Offline from the tray's menu: the same events
// in the same order in the window's model and in the log file, and the tray
// following each step.
void TestActivity::road()
{
    if (!m_app->trayIcon())
        QSKIP("the tray run walks the road");
    NgircdServer::Options options;
    options.ident = false; // the user names compared below must not depend on port 113
    options.penalty = false;
    m_server = std::make_unique<NgircdServer>(options);
    QVERIFY2(m_server->start(), qPrintable(m_server->errorString()));
    // Options > IRC, typed as a user types; its close tells the tray.
    const quint16 port = m_server->port();
    QVERIFY(ClosedBySteps(RunModal(m_app->ircOptionsForm(), [this, port] {
        TIRCOptionsForm *form = m_app->ircOptionsForm();
        const auto type = [](QWidget *field, const QString &text) {
            field->setFocus();
            QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClick(field, Qt::Key_Delete);
            QTest::keyClicks(field, text);
        };
        type(control<QComboBox>(form, "IRCServerComboBox")->lineEdit(), u"127.0.0.1"_s);
        type(control<QLineEdit>(form, "PortEdit"), QString::number(port));
        type(control<QLineEdit>(form, "BotNickEdit"), QString::fromLatin1(Nick));
        type(control<QLineEdit>(form, "ChannelEdit"), QString::fromLatin1(Channel));
        QTest::mouseClick(control<QPushButton>(form, "ApplyButton"), Qt::LeftButton);
    })));
    QCOMPARE(m_app->profile(), (TProfile{"home", "127.0.0.1", port, Nick, Channel}));
    m_app->showMainWindow(false);
    QVERIFY(QTest::qWaitForWindowExposed(m_app->mainForm()));

    TTrayIcon *tray = m_app->trayIcon();
    QVERIFY(tray->icon()->isVisible());
    QCOMPARE(tray->state(), TTrayIcon::State::Offline);
    QCOMPARE(trayTip(), u"Tervalon\nProfile: home\nStatus: Offline\nChannel: #road\nNick: RoadBot"_s);
    QVERIFY(trayAction(tray, "OnlineAction")->isEnabled());
    QVERIFY(!trayAction(tray, "OfflineAction")->isEnabled());

    QVERIFY(m_user.registerAs(m_server->port(), "Walker"));
    QVERIFY(m_user.join(Channel));
    const QByteArray self = m_user.whois("Walker");
    // ":server 311 Walker Walker user host * :real name"
    const QList<QByteArray> words = self.split(' ');
    QVERIFY2(words.size() > 5, self.constData());
    m_userMask = "Walker!" + words[4] + '@' + words[5];

    trayAction(tray, "OnlineAction")->trigger(); // as the button
    QVERIFY(!m_user.waitForLine(IrcTestClient::from(Nick), 10'000).isEmpty());
    QTRY_COMPARE(m_app->session().status(), u"Status: Online"_s);
    QCOMPARE(tray->state(), TTrayIcon::State::Online);
    QCOMPARE(trayTip(), u"Tervalon\nProfile: home\nStatus: Online\nChannel: #road\nNick: RoadBot"_s);
    QVERIFY(!trayAction(tray, "OnlineAction")->isEnabled());
    QVERIFY(trayAction(tray, "OfflineAction")->isEnabled());

    m_user.send("PRIVMSG " + Channel + " :!rules");
    QVERIFY(!m_user.waitForLine(IrcTestClient::from(Nick)).isEmpty());
    QTRY_COMPARE(m_app->activity().answered(), 1);

    trayAction(tray, "OfflineAction")->trigger();
    QTRY_COMPARE(m_app->session().offlineEnabled(), false);
    QTRY_VERIFY(modelLines().last().startsWith(u"closed: "_s));
    QCOMPARE(tray->state(), TTrayIcon::State::Offline);
    QCOMPARE(trayTip(), u"Tervalon\nProfile: home\nStatus: Offline\nChannel: #road\nNick: RoadBot"_s);
    QVERIFY(trayAction(tray, "OnlineAction")->isEnabled());
    QVERIFY(!trayAction(tray, "OfflineAction")->isEnabled());

    const QString where = u"127.0.0.1 port "_s + QString::number(m_server->port());
    const QStringList expected{
        u"connecting: Connecting to "_s + where,
        u"connected: Connected to "_s + where,
        u"connected: Capabilities granted: multi-prefix"_s, // what ngircd offers of the wanted ones
        u"registered: Registered as RoadBot"_s,
        u"joined: Joined #road"_s,
        u"answered: Answered !rules for "_s + QString::fromLatin1(m_userMask) + u" in #road"_s,
        u"offline: Going offline: QUIT sent"_s,
        u"closed: Connection closed: the bot quit"_s,
    };
    QCOMPARE(modelLines().join(u'\n'), expected.join(u'\n'));
    QCOMPARE(logLines().join(u'\n'), expected.join(u'\n'));
    QCOMPARE(MessageBox::TakeShown(), QList<MessageBox::Shown>());
}

// The server goes away: the reason and the countdown are shown, and the bot
// is back on its own once the server is.
void TestActivity::reconnection()
{
    if (!m_server)
        QSKIP("follows the road");
    m_app->mainForm()->ClickOnline();
    QTRY_COMPARE(m_app->session().status(), u"Status: Online"_s);
    QTRY_COMPARE(modelLines().last(), u"joined: Joined #road"_s); // the server's answer to JOIN comes after
    const qsizetype before = m_app->activity().rowCount();
    m_server->stop();
    QTRY_VERIFY(m_app->session().isWaitingToReconnect());
    QCOMPARE(m_app->trayIcon()->state(), TTrayIcon::State::Connecting);
    QVERIFY2(m_app->session().status().startsWith(u"Status: Reconnecting in "_s), qPrintable(m_app->session().status()));
    QVERIFY2(trayTip().contains(u"\nStatus: Reconnecting in "_s), qPrintable(trayTip()));
    const QStringList after = modelLines().mid(before);
    QVERIFY2(after.size() == 2, qPrintable(after.join(u'\n')));
    QVERIFY2(after[0].startsWith(u"closed: Connection closed: "_s) && after[0] != u"closed: Connection closed: "_s,
             qPrintable(after[0]));
    QCOMPARE(after[1], u"reconnecting: Reconnecting in 1 s"_s);
    QCOMPARE(logLines().mid(before), after);

    QVERIFY2(m_server->restart(), qPrintable(m_server->errorString()));
    QTRY_COMPARE_WITH_TIMEOUT(m_app->session().status(), u"Status: Online"_s, 15'000);
    QCOMPARE(m_app->activity().reconnections(), qint64(1));
    m_app->mainForm()->ClickOffline();
    QTRY_COMPARE(m_app->session().offlineEnabled(), false);
}

// Alt+P, A opens the window; Tab goes round in the order of the eye; the
// search field filters; Copy takes what is selected, or all that is shown.
void TestActivity::windowByKeys()
{
    if (!m_server)
        QSKIP("follows the road");
    TMainForm *main = m_app->mainForm();
    main->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(main));
    // Keys go to the windows, as the X server gives them, so shortcuts work.
    QTest::keyClick(main->windowHandle(), Qt::Key_P, Qt::AltModifier);
    QTRY_VERIFY(QApplication::activePopupWidget());
    QTest::keyClick(QApplication::activePopupWidget()->windowHandle(), Qt::Key_A);
    TActivityForm *form = m_app->activityForm();
    QTRY_VERIFY(form->isVisible());
    QVERIFY(QTest::qWaitForWindowActive(form));
    auto *search = control<QLineEdit>(form, "SearchEdit");
    auto *list = control<QListView>(form, "ActivityListView");
    QTRY_COMPARE(QApplication::focusWidget(), search);

    QList<QWidget *> round{QApplication::focusWidget()};
    for (int i = 0; i < 4; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        round += QApplication::focusWidget();
    }
    QCOMPARE(round, (QList<QWidget *>{search, list, control<QPushButton>(form, "CopyButton"),
                                      control<QPushButton>(form, "CloseButton"), search}));

    QCOMPARE(control<QLabel>(form, "CountersLabel")->text(),
             u"Online since: not online    Commands answered: 1    Reconnections: 1    Lines dropped: 0"_s);

    QTest::keyClicks(search, u"RULES"_s);
    QCOMPARE(list->model()->rowCount(), 1);
    const QString answered = list->model()->index(0, 0).data(ActivityModel::LogLineRole).toString();
    QVERIFY2(answered.contains(u" info answered: Answered !rules for Walker!"_s), qPrintable(answered));
    QTest::keyClick(form->windowHandle(), Qt::Key_C, Qt::AltModifier); // Copy: all that is shown
    QTRY_COMPARE(QApplication::clipboard()->text(), answered + u'\n'); // the button's click comes a moment later

    // Back to all lines; the last two picked with the keys, then copied.
    QTest::keyClick(search, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(search, Qt::Key_Backspace);
    const int rows = list->model()->rowCount();
    QCOMPARE(rows, m_app->activity().rowCount());
    QTest::keyClick(search, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), list);
    QTest::keyClick(list, Qt::Key_End);
    QTest::keyClick(list, Qt::Key_Up, Qt::ShiftModifier);
    QTest::keyClick(form->windowHandle(), Qt::Key_C, Qt::AltModifier);
    QTRY_COMPARE(QApplication::clipboard()->text(),
             list->model()->index(rows - 2, 0).data(ActivityModel::LogLineRole).toString() + u'\n'
                 + list->model()->index(rows - 1, 0).data(ActivityModel::LogLineRole).toString() + u'\n');

    // The window as the X server shows it.
    QTest::keyClick(list, Qt::Key_Tab);
    QApplication::processEvents();
    const QPixmap shot = form->screen()->grabWindow(form->winId());
    QCOMPARE(shot.size(), form->size() * form->devicePixelRatio());
    const QImage image = shot.toImage();
    QVERIFY(image.pixel(2, 2) != image.pixel(image.width() / 2, image.height() / 2) || image.pixel(2, 2) != image.pixel(20, 30));
    const QString target = qEnvironmentVariableIsSet("TERVALON_SCREENSHOT")
                               ? qEnvironmentVariable("TERVALON_SCREENSHOT")
                               : m_dir->path() + u"/activity-window.png"_s;
    QVERIFY(shot.save(target));

    QTest::keyClick(form->windowHandle(), Qt::Key_Escape);
    QTRY_VERIFY(!form->isVisible());
    QVERIFY(main->isVisible()); // closing it ends nothing
}

// At the end of the list, new lines are followed; scrolled up, it stays.
void TestActivity::followsNewLines()
{
    if (!m_server)
        QSKIP("follows the road");
    TActivityForm *form = m_app->activityForm();
    form->ShowActivity();
    QVERIFY(QTest::qWaitForWindowExposed(form));
    auto *list = control<QListView>(form, "ActivityListView");
    const auto add = [this](int n) {
        for (int i = 0; i < n; ++i)
            m_app->activity().add(SessionEvent{1'000 + i, SessionEvent::Kind::Ignored, u"filler %1"_s.arg(i)});
    };
    add(60);
    QScrollBar *bar = list->verticalScrollBar();
    QTRY_VERIFY(bar->maximum() > 0);
    QTRY_COMPARE(bar->value(), bar->maximum());
    add(1);
    QTRY_COMPARE(bar->value(), bar->maximum());
    bar->setValue(bar->maximum() / 2);
    const int kept = bar->value();
    add(3);
    QApplication::processEvents();
    QCOMPARE(bar->value(), kept);
    // A full list keeps the last 1,000.
    add(ActivityModel::Kept);
    QCOMPARE(m_app->activity().rowCount(), ActivityModel::Kept);
    QCOMPARE(m_app->activity().event(ActivityModel::Kept - 1).text, u"filler 999"_s);
    form->close();
}

// The log turns unwritable while the window is open: one box says so, the
// window's list goes on.
void TestActivity::logFailureShownOnce()
{
    if (!m_server)
        QSKIP("follows the road");
    QVERIFY(m_app->mainForm()->isVisible());
    MessageBox::TakeShown();
    QVERIFY(QFile::remove(EventLogFile("home")));
    QVERIFY(QDir().mkpath(EventLogFile("home")));
    const int rows = m_app->activity().rowCount();
    QSignalSpy failed(&m_app->eventLog(), &EventLog::failed);
    for (int i = 0; i < 3; ++i)
        emit m_app->session().happened(SessionEvent{QDateTime::currentMSecsSinceEpoch(), SessionEvent::Kind::Answered,
                                                    u"Answered !rules for x!y@z in #road"_s});
    QCOMPARE(failed.count(), 1);
    QList<MessageBox::Shown> boxes;
    QTRY_VERIFY((boxes += MessageBox::TakeShown(), !boxes.isEmpty()));
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.first().text, u"Cannot write the log file %1: Is a directory. The bot goes on without its log file."_s
                                     .arg(EventLogFile("home")));
    QCOMPARE(boxes.first().icon, MessageBox::Icon::Error);
    QTest::qWait(0);
    QCOMPARE(MessageBox::TakeShown(), QList<MessageBox::Shown>());
    QCOMPARE(rows, ActivityModel::Kept); // full since the test before: the oldest make room
    QCOMPARE(modelLines().mid(rows - 3), QStringList(3, u"answered: Answered !rules for x!y@z in #road"_s));
    QVERIFY(QDir(EventLogFile("home")).removeRecursively());
}

// --minimized with a tray: the window stays hidden, the tray's menu shows it.
void TestActivity::startsInTheTray()
{
    TTrayIcon *tray = m_app->trayIcon();
    QVERIFY2(tray, "run with a tray");
    TMainForm *main = m_app->mainForm();
    main->hide();
    m_app->showMainWindow(true);
    QApplication::processEvents();
    QVERIFY(!main->isVisible());
    QCOMPARE(trayAction(tray, "ShowHideAction")->text(), u"&Show window"_s);
    trayAction(tray, "ShowHideAction")->trigger();
    QVERIFY(QTest::qWaitForWindowExposed(main));
    QCOMPARE(trayAction(tray, "ShowHideAction")->text(), u"&Hide window"_s);
    trayAction(tray, "ShowHideAction")->trigger();
    QTRY_VERIFY(!main->isVisible());
    trayAction(tray, "ActivityAction")->trigger();
    QTRY_VERIFY(m_app->activityForm()->isVisible());
    m_app->activityForm()->close();

    // While no one looks: an end for good, then a failed login, each one
    // notification, the second in place of the first, and no box.
    FakeNotifications service;
    QDBusConnection bus = QDBusConnection::sessionBus();
    QVERIFY2(bus.isConnected(), "run this with a session bus");
    QVERIFY(bus.registerObject(u"/org/freedesktop/Notifications"_s, &service, QDBusConnection::ExportAllSlots));
    QVERIFY(bus.registerService(u"org.freedesktop.Notifications"_s));
    const auto happen = [this](SessionEvent::Kind kind, const QString &text) {
        emit m_app->session().happened(SessionEvent{QDateTime::currentMSecsSinceEpoch(), kind, text});
    };
    happen(SessionEvent::Kind::EndedForGood, u"Not reconnecting: You are banned"_s);
    QTRY_COMPARE(m_app->notifier().lastId(), 41u);
    happen(SessionEvent::Kind::Joined, u"Joined #road"_s); // nothing to tell
    happen(SessionEvent::Kind::LoginFailed, u"The login failed"_s);
    QTRY_COMPARE(m_app->notifier().lastId(), 42u);
    QCOMPARE(service.calls, (QStringList{u"replaces 0: Tervalon has stopped: Not reconnecting: You are banned"_s,
                                         u"replaces 41: Tervalon: login failed: The login failed"_s}));
    QCOMPARE(MessageBox::TakeShown(), QList<MessageBox::Shown>());
    bus.unregisterService(u"org.freedesktop.Notifications"_s);
    bus.unregisterObject(u"/org/freedesktop/Notifications"_s);
}

// Quit in the tray's menu, as closing the window: offline first, then the end.
void TestActivity::quitFromTheTray()
{
    if (!m_server)
        QSKIP("follows the road");
    TTrayIcon *tray = m_app->trayIcon();
    IrcTestClient watcher; // the server was restarted since the road's user came
    QVERIFY(watcher.registerAs(m_server->port(), "Watcher"));
    QVERIFY(watcher.join(Channel));
    m_app->mainForm()->ClickOnline();
    QTRY_COMPARE_WITH_TIMEOUT(m_app->session().status(), u"Status: Online"_s, 10'000);
    QVERIFY(!watcher.waitForLine(IrcTestClient::from(Nick), 10'000).isEmpty()); // its JOIN
    trayAction(tray, "QuitAction")->trigger();
    const QByteArray quit = watcher.waitForLine(IrcTestClient::from(Nick), 10'000);
    QVERIFY2(quit.contains(" QUIT :"), quit.constData());
    QVERIFY(!m_app->mainForm()->isVisible());
    QTRY_COMPARE(modelLines().last(), u"closed: Connection closed: the bot quit"_s);
    QCOMPARE(modelLines().at(modelLines().size() - 2), u"offline: Going offline: QUIT sent"_s);
}

// --minimized where the desktop has no tray: the window is shown minimized.
void TestActivity::minimizedWithoutTray()
{
    QVERIFY2(!m_app->trayIcon(), "run without a tray");
    QVERIFY(!QSystemTrayIcon::isSystemTrayAvailable());
    m_app->showMainWindow(true);
    QTRY_VERIFY(m_app->mainForm()->isVisible());
    QTRY_VERIFY(m_app->mainForm()->isMinimized());
}

QTEST_MAIN(TestActivity)
#include "tst_activity.moc"
