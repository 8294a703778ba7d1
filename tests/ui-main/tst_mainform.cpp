// SPDX-License-Identifier: GPL-3.0-or-later
#include "UiTestSupport.h"

#include "storage/ConnectionSettings.h"
#include "storage/Profile.h"
#include "ui/Application.h"
#include "ui/AboutForm_Unit.h"
#include "ui/ActivityForm_Unit.h"
#include "ui/CommandOptionsForm_Unit.h"
#include "ui/CommandsForm_Unit.h"
#include "ui/ChannelsForm_Unit.h"
#include "ui/ConnectionForm_Unit.h"
#include "ui/FormDialog.h"
#include "ui/IRCOptionsForm_Unit.h"
#include "ui/MainForm_Unit.h"
#include "ui/MessageBox.h"
#include "ui/OwnersForm_Unit.h"
#include "ui/ProfilesForm_Unit.h"
#include "bot/IdentResponder.h"
#include "tests/support/LoginLines.h"
#include "tests/support/NothingMore.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TestCa.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QGroupBox>
#include <QImage>
#include <QInputDialog>
#include <QPainter>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <functional>

using namespace UiTest;
using namespace Qt::StringLiterals;
using MessageBox::Shown;

namespace {
// The program under test, made anew for each test function.
Application *App = nullptr;

// These texts are compared whole, through view() or directly, so a change of wording in the window
// has to be made here too.
const QString Offline = QStringLiteral("Status: Offline");
const QString Online = QStringLiteral("Status: Online");
// A profile that is really named "[none]" gives the same panel text; enablingRules() loads one to
// show that it counts as no profile.
const QString NoProfile = QStringLiteral("Profile: [none]");

// Returns null after a warning when nothing fits. Most callers use the result at once, so the
// warning is what names the missing control if a test then crashes.
template <typename T>
T *child(QWidget *window, const char *name)
{
    T *found = Control<T>(window, QLatin1String(name));
    if (!found)
        qWarning("no %s named %s", T::staticMetaObject.className(), name);
    return found;
}

// Goes through App, so it works just while the program under test exists, not after a test has
// deleted it.
QAction *action(const char *name)
{
    return child<QAction>(App->mainForm(), name);
}

// What the enabling rules decide, as one line that compares whole.
QString view()
{
    // Four entries are folded into one flag, because expectedView() has "Program 1" fixed: none of
    // them may be disabled in a compared state.
    const bool program = action("Programm1")->isEnabled() && action("Profil1")->isEnabled()
                         && action("Beenden1")->isEnabled() && action("About1")->isEnabled();
    // With the profile "home" loaded and offline this reads "Program 1 | Online 1 | Offline 0 |
    // Options 1 | Status: Offline | Profile: home". Both panel texts go in by one arg() call, so a
    // percent sign in the first is not taken for a place marker.
    return QStringLiteral("Program %1 | Online %2 | Offline %3 | Options %4 | %5 | %6")
        .arg(program)
        .arg(child<QPushButton>(App->mainForm(), "OnlineButton")->isEnabled())
        .arg(child<QPushButton>(App->mainForm(), "OfflineButton")->isEnabled())
        .arg(action("Options1")->isEnabled())
        .arg(child<QLabel>(App->mainForm(), "StatusPanel0")->text(), child<QLabel>(App->mainForm(), "StatusPanel1")->text());
}

// Must keep the wording and order of the format in view(), as the two strings are compared as they
// are.
QString expectedView(bool online, bool offline, bool options, const QString &panel0, const QString &panel1)
{
    return QStringLiteral("Program 1 | Online %1 | Offline %2 | Options %3 | %4 | %5")
        .arg(online)
        .arg(offline)
        .arg(options)
        .arg(panel0, panel1);
}

// Opens the profiles dialog from the menu and runs inside() in its loop.
bool inProfilesDialog(const std::function<void()> &inside)
{
    // inside() has to close the dialog itself, by a button or by close(). The trigger is passed as
    // the opener because it blocks in the dialog's modal loop until then.
    return ClosedBySteps(RunModal(App->profilesForm(), inside, [] { action("Profil1")->trigger(); }));
}

// Clears the field first, so that text left by an earlier use does not become part of the name.
void typeName(const QString &name)
{
    auto *edit = child<QLineEdit>(App->profilesForm(), "ProfilesEdit");
    edit->clear();
    QTest::keyClicks(edit, name);
}

// Sends a mouse click instead of calling the slot. A disabled button ignores it, so tests that
// fill in the profile by hand call setOnlineEnabled(true) first.
void click(QWidget *window, const char *button)
{
    QTest::mouseClick(child<QPushButton>(window, button), Qt::LeftButton);
}

// How dark a text comes out in a font: the sum of its pixels' darkness.
qint64 ink(const QFont &font, const QString &text)
{
    // White adds nothing and a black pixel adds 255, so heavier strokes give a larger sum. Text
    // beyond 400 by 60 pixels is cut off, so both fonts must fit for a fair comparison.
    QImage image(400, 60, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(font);
    painter.drawText(5, 40, text);
    // Drawing has to be finished before the pixels are read.
    painter.end();
    qint64 sum = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            sum += 255 - qGray(image.pixel(x, y));
    }
    return sum;
}

// Tells whether the font file is at its fixed system path. Without it fonts() expects the family
// of the application's font instead.
bool hasTahoma()
{
    return QFileInfo::exists(QStringLiteral("/usr/share/wine/fonts/tahoma.ttf"));
}
} // namespace

// The main window and the start-up: windows, layout, menu, enabling rules,
// the buttons wired to the session, and closing.
class TestMainForm : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void startUpOrderAndTexts();
    void layout_data();
    void layout();
    void windowsFixedWithSystemMenuOnly();
    void fonts();
    void menu();
    void menuOpensDialogs_data();
    void menuOpensDialogs();
    void dialogsBuiltWhenFirstOpened_data();
    void dialogsBuiltWhenFirstOpened();
    void aboutByMnemonic();
    void escapeAndEnterCloseNoDialog_data();
    void escapeAndEnterCloseNoDialog();
    void enablingRules();
    void onlineWithoutServerShowsError();
    void onlineWithoutNickOrChannelShowsError_data();
    void onlineWithoutNickOrChannelShowsError();
    void socketErrorShownByErrorReport();
    void quitWhileOffline();
    void reconnectWaitShownThenOffline();
    void closeWhileWaitingSendsNothing();
    void quitWhileOnlineSendsQuit();
    void droppedLinesShownInTooltip();
    void channelsAndGuardInTooltip();
    void passwordAskedAtOnlineWithoutKeyring();
    void askedPasswordAndAccountAreUtf8();
    void serverPasswordAskedAtOnline();

private:
    std::unique_ptr<ScratchDir> m_dir;
};

void TestMainForm::initTestCase()
{
    // The tests hide and close windows while more tests follow. Without this, closing the last one
    // would ask the application to quit.
    QApplication::setQuitOnLastWindowClosed(false);
}

void TestMainForm::init()
{
    // The directory comes before the program, which then finds an empty place for its files. This
    // runs anew for each data row as well.
    m_dir = std::make_unique<ScratchDir>();
    QVERIFY(m_dir->isValid());
    MessageBox::ResetForTest();
    // The 0 lets the ident responder take a free port, so the tests do not depend on port 113.
    App = new Application(0);
}

void TestMainForm::cleanup()
{
    // Some tests delete the program themselves and leave App null, which makes this a harmless
    // delete. The program goes before the boxes are checked, so one raised at its end counts too.
    delete std::exchange(App, nullptr);
    QCOMPARE(MessageBox::TakeShown(), QList<Shown>()); // no box that a test did not expect
    m_dir.reset();
}

void TestMainForm::startUpOrderAndTexts()
{
    QVERIFY(App->mainForm() && App->ircOptionsForm() && App->aboutForm() && App->profilesForm() && App->commandsForm());
    // The main window came first and owns the dialogs, created in this order;
    // the connection settings, channels, command options and owners dialogs come after the original four.
    QList<QDialog *> dialogs;
    // children() lists the objects in the order in which they were added to the parent, which is
    // how the order of creation can be read from it.
    for (QObject *object : App->mainForm()->children()) {
        if (auto *dialog = qobject_cast<QDialog *>(object))
            dialogs << dialog;
    }
    QCOMPARE(dialogs, (QList<QDialog *>{App->ircOptionsForm(), App->aboutForm(), App->profilesForm(),
                                        App->commandsForm(), App->connectionForm(), App->channelsForm(),
                                        App->commandOptionsForm(), App->ownersForm()}));

    // Making the program must not show the window by itself; showing it is a separate step further
    // down.
    QVERIFY(!App->mainForm()->isVisible());
    QCOMPARE(App->mainForm()->windowTitle(), QStringLiteral("Tervalon by Valkenaar"));
    QCOMPARE(App->aboutForm()->windowTitle(), QStringLiteral("About Tervalon"));
    QCOMPARE(App->profilesForm()->windowTitle(), QStringLiteral("Profil"));
    QCOMPARE(child<QLabel>(App->mainForm(), "StatusPanel0")->text(), Offline);
    QCOMPARE(child<QLabel>(App->mainForm(), "StatusPanel1")->text(), NoProfile);
    QCOMPARE(child<QPushButton>(App->mainForm(), "OnlineButton")->text(), QStringLiteral("Online"));
    QCOMPARE(child<QPushButton>(App->mainForm(), "OfflineButton")->text(), QStringLiteral("Offline"));

    // The same label is looked at before and after the main window is shown: empty at first, then
    // carrying the version.
    auto *version = child<QLabel>(App->aboutForm(), "VersionLabel");
    QCOMPARE(version->text(), QString());
    App->mainForm()->show();
    QVERIFY(QTest::qWaitForWindowExposed(App->mainForm()));
    QCOMPARE(version->text(), QStringLiteral("Version 1.00"));
    QCOMPARE(version->geometry().topLeft(), QPoint(8, 32));
    // The text arrives after the label was made, so the label must have been widened to hold it
    // whole.
    QVERIFY(version->width() >= version->fontMetrics().horizontalAdvance(version->text()));

    // The about box's fixed texts.
    QCOMPARE(child<QLabel>(App->aboutForm(), "NameLabel")->text(), QStringLiteral("Tervalon"));
    QCOMPARE(child<QLabel>(App->aboutForm(), "WrittenByLabel")->text(), QStringLiteral("Written by:"));
    QCOMPARE(child<QLabel>(App->aboutForm(), "AuthorLabel")->text(), QStringLiteral("Valkenaar"));
    QCOMPARE(child<QGroupBox>(App->aboutForm(), "ContactGroupBox")->title(), QStringLiteral("Contact"));
    QCOMPARE(child<QLabel>(App->aboutForm(), "EMailLabel")->text(), QStringLiteral("eMail:"));
    QCOMPARE(child<QLabel>(App->aboutForm(), "HomepageLabel")->text(), QStringLiteral("Homepage:"));
    QCOMPARE(child<QPushButton>(App->aboutForm(), "CloseButton")->text(), QStringLiteral("&Close"));
    QCOMPARE(child<QLabel>(App->profilesForm(), "Label1")->text(), QStringLiteral("Profiles:"));
}

void TestMainForm::layout_data()
{
    // Controls are found by name at whatever depth, but the rectangle counts from the direct
    // parent. Moving a control into another parent changes the numbers even if it stays put on the
    // screen.
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QRect>("rect"); // in its parent

    QTest::newRow("Panel1") << u"MainForm"_s << u"Panel1"_s << QRect(0, 0, 281, 97);
    QTest::newRow("OnlineButton") << u"MainForm"_s << u"OnlineButton"_s << QRect(8, 8, 113, 81);
    QTest::newRow("OfflineButton") << u"MainForm"_s << u"OfflineButton"_s << QRect(160, 8, 113, 81);
    QTest::newRow("ProfilesListBox") << u"ProfilesForm"_s << u"ProfilesListBox"_s << QRect(8, 24, 209, 97);
    QTest::newRow("ProfilesEdit") << u"ProfilesForm"_s << u"ProfilesEdit"_s << QRect(8, 128, 209, 21);
    QTest::newRow("CreateButton") << u"ProfilesForm"_s << u"CreateButton"_s << QRect(224, 24, 75, 25);
    QTest::newRow("LoadButton") << u"ProfilesForm"_s << u"LoadButton"_s << QRect(224, 56, 75, 25);
    QTest::newRow("DeleteButton") << u"ProfilesForm"_s << u"DeleteButton"_s << QRect(224, 88, 75, 25);
    QTest::newRow("CancelButton") << u"ProfilesForm"_s << u"CancelButton"_s << QRect(224, 128, 75, 25);
    QTest::newRow("ContactGroupBox") << u"AboutForm"_s << u"ContactGroupBox"_s << QRect(8, 40, 289, 73);
    QTest::newRow("CloseButton") << u"AboutForm"_s << u"CloseButton"_s << QRect(224, 120, 75, 25);
}

void TestMainForm::layout()
{
    QFETCH(QString, window);
    QFETCH(QString, control);
    QFETCH(QRect, rect);
    // A window name other than these two falls through to the profiles dialog. A row for a further
    // window needs a branch here, or its control will not be found.
    QWidget *form = window == QLatin1String("MainForm") ? static_cast<QWidget *>(App->mainForm())
                    : window == QLatin1String("AboutForm") ? static_cast<QWidget *>(App->aboutForm())
                                                           : static_cast<QWidget *>(App->profilesForm());
    form->show(); // laid out as shown
    QVERIFY(QTest::qWaitForWindowExposed(form));
    auto *widget = form->findChild<QWidget *>(control);
    QVERIFY(widget);
    QCOMPARE(widget->geometry(), rect);
    form->hide();
}

void TestMainForm::windowsFixedWithSystemMenuOnly()
{
    struct Expected
    {
        QWidget *window;
        QPoint position;
        QSize client;
    };
    // Just the main window is shown. The two dialogs must already have their position and size
    // without having been opened.
    App->mainForm()->show();
    QVERIFY(QTest::qWaitForWindowExposed(App->mainForm()));

    // The main window's client area lies below the menu bar: Panel1 on top, the status bar at its foot.
    const int menuHeight = App->mainForm()->menuBar()->height();
    // The height of the menu bar depends on style and font, so it is measured and the rest is
    // reckoned from it. With a bar of 20 the content starts at 20, the status bar at 119, and the
    // window is 20 + 99 + 19 = 138 high.
    QVERIFY(menuHeight > 0);
    QCOMPARE(App->mainForm()->menuBar()->geometry(), QRect(0, 0, 282, menuHeight));
    QCOMPARE(App->mainForm()->centralWidget()->geometry(), QRect(0, menuHeight, 282, 99));
    QCOMPARE(App->mainForm()->statusBar()->geometry(), QRect(0, menuHeight + 99, 282, 19));

    for (const Expected &expected : {Expected{App->mainForm(), {201, 111}, {282, menuHeight + 118}},
                                     Expected{App->aboutForm(), {194, 107}, {305, 154}},
                                     Expected{App->profilesForm(), {202, 114}, {306, 161}}}) {
        QWidget *window = expected.window;
        const QByteArray name = window->objectName().toLatin1();
        QVERIFY2(window->isWindow(), name.constData());
        QCOMPARE(window->pos(), expected.position);
        QCOMPARE(window->size(), expected.client);
        // Equal minimum and maximum sizes are what keeps the user from resizing the window.
        QCOMPARE(window->minimumSize(), expected.client);
        QCOMPARE(window->maximumSize(), expected.client);
        const Qt::WindowFlags flags = window->windowFlags();
        QVERIFY2(flags.testFlag(Qt::WindowSystemMenuHint) && flags.testFlag(Qt::WindowCloseButtonHint), name.constData());
        // With this hint Qt leaves out its default title bar buttons, and just the ones asked for
        // appear.
        QVERIFY2(flags.testFlag(Qt::CustomizeWindowHint), name.constData());
        QVERIFY2(!flags.testFlag(Qt::WindowMinimizeButtonHint) && !flags.testFlag(Qt::WindowMaximizeButtonHint), name.constData());
        QVERIFY2(!flags.testFlag(Qt::WindowContextHelpButtonHint), name.constData());
    }
    // The types are compared under the mask because Qt::Dialog contains the bit of Qt::Window, so
    // testing that single flag would accept a dialog too.
    QCOMPARE(App->mainForm()->windowFlags() & Qt::WindowType_Mask, Qt::Window);
    QCOMPARE(App->aboutForm()->windowFlags() & Qt::WindowType_Mask, Qt::Dialog);
    QCOMPARE(App->profilesForm()->windowFlags() & Qt::WindowType_Mask, Qt::Dialog);
    // No application name after the captions.
    QCOMPARE(QGuiApplication::applicationDisplayName(), QCoreApplication::applicationName());
    // The native window has a title of its own, and it exists by now because the main window has
    // been shown.
    QCOMPARE(App->mainForm()->windowHandle()->title(), QStringLiteral("Tervalon by Valkenaar"));

    // Status panels: 0 is 140 pixels wide, 1 fills the rest of the bar.
    auto *panel0 = child<QLabel>(App->mainForm(), "StatusPanel0");
    auto *panel1 = child<QLabel>(App->mainForm(), "StatusPanel1");
    QCOMPARE(panel0->width(), 140);
    QVERIFY(panel1->geometry().left() > panel0->geometry().right());
    // The second panel has to reach to within 8 pixels of the right edge: its last pixel is at 274
    // or beyond in a bar 282 wide.
    QVERIFY(panel1->geometry().right() >= 282 - 8);

    // Tab orders.
    QCOMPARE(child<QPushButton>(App->mainForm(), "OnlineButton")->nextInFocusChain(), child<QPushButton>(App->mainForm(), "OfflineButton"));
    // The focus chain also runs through labels and other widgets that take no focus, so these are
    // skipped. Five steps from the list box give the six names compared below.
    QWidgetList chain{child<QWidget>(App->profilesForm(), "ProfilesListBox")};
    for (int i = 0; i < 5; ++i) {
        QWidget *next = chain.last()->nextInFocusChain();
        while (next->focusPolicy() == Qt::NoFocus)
            next = next->nextInFocusChain();
        chain << next;
    }
    QStringList names;
    for (QWidget *widget : chain)
        names << widget->objectName();
    // The order is not that of the layout: Delete comes before Load although it sits below it, at
    // y 88 against 56.
    QCOMPARE(names, (QStringList{u"ProfilesListBox"_s, u"ProfilesEdit"_s, u"CreateButton"_s, u"DeleteButton"_s, u"LoadButton"_s,
                                 u"CancelButton"_s}));

    // No default buttons anywhere.
    for (QWidget *window : {static_cast<QWidget *>(App->mainForm()), static_cast<QWidget *>(App->aboutForm()),
                            static_cast<QWidget *>(App->profilesForm())}) {
        // Qt makes the push buttons of a dialog autoDefault unless told otherwise, and Enter would
        // then press one. escapeAndEnterCloseNoDialog() depends on this being off.
        for (QPushButton *button : window->findChildren<QPushButton *>()) {
            QVERIFY2(!button->autoDefault() && !button->isDefault(), button->objectName().toLatin1().constData());
        }
    }
}

void TestMainForm::fonts()
{
    // The expected family depends on the machine, so the test also runs where Tahoma is not
    // installed.
    const QString family = hasTahoma() ? QStringLiteral("Tahoma") : QApplication::font().family();
    for (QWidget *window : {static_cast<QWidget *>(App->mainForm()), static_cast<QWidget *>(App->aboutForm()),
                            static_cast<QWidget *>(App->profilesForm())}) {
        QCOMPARE(window->font().family(), family);
        QCOMPARE(window->font().pixelSize(), 11);
        // font() gives what was asked for, QFontInfo what was found for it. Both must agree, or
        // another font has been put in its place.
        QCOMPARE(QFontInfo(window->font()).family(), family);
    }
    for (const char *name : {"OnlineButton", "OfflineButton"}) {
        const QFontInfo font(child<QPushButton>(App->mainForm(), name)->font());
        QCOMPARE(font.family(), family);
        QCOMPARE(font.pixelSize(), 33);
    }
    // What the labels are drawn with, not only what they ask for.
    const QFontInfo product(child<QLabel>(App->aboutForm(), "NameLabel")->font());
    QCOMPARE(product.family(), family);
    QCOMPARE(product.pixelSize(), 20);
    QVERIFY(product.bold());
    for (const char *name : {"AuthorLabel", "EMailAddressLabel", "HomepageAddressLabel"}) {
        const QFontInfo drawn(child<QLabel>(App->aboutForm(), name)->font());
        QVERIFY2(drawn.bold() && drawn.family() == family && drawn.pixelSize() == 11, name);
    }
    // Bold that shows: more ink than the same text in the regular weight.
    for (const char *name : {"NameLabel", "AuthorLabel", "EMailAddressLabel", "HomepageAddressLabel"}) {
        const QLabel *label = child<QLabel>(App->aboutForm(), name);
        QFont regular = label->font();
        regular.setBold(false);
        // Both texts are drawn alike but for the weight. Sums of 1300 and 1000 give 1.3 and pass;
        // 1100 and 1000 give 1.1 and fail, as happens when bold is asked for but hardly drawn.
        const double ratio = double(ink(label->font(), label->text())) / ink(regular, label->text());
        QVERIFY2(ratio > 1.2, qPrintable(u"%1: %2"_s.arg(QLatin1String(name)).arg(ratio)));
    }
    for (const char *name : {"WrittenByLabel", "EMailLabel", "HomepageLabel", "VersionLabel"}) {
        const QFontInfo drawn(child<QLabel>(App->aboutForm(), name)->font());
        QVERIFY2(!drawn.bold() && drawn.family() == family && drawn.pixelSize() == 11, name);
    }
}

void TestMainForm::menu()
{
    // Joins object name and caption, so one comparison covers order, names, captions and
    // mnemonics, and a mismatch shows which entry it is.
    const auto texts = [](const QList<QAction *> &actions) {
        QStringList result;
        for (QAction *action : actions)
            result << action->objectName() + QLatin1Char('=') + action->text();
        return result;
    };
    QCOMPARE(texts(App->mainForm()->menuBar()->actions()),
             (QStringList{u"Programm1=&Program"_s, u"Options1=&Options"_s, u"About1=&About"_s}));
    QCOMPARE(texts(action("Programm1")->menu()->actions()), (QStringList{u"Profil1=&Profil"_s, u"Activity1=&Activity\u2026"_s, u"Beenden1=&Quit"_s}));
    // Within this menu the mnemonics differ from one another: I, N, H, C, M and W. A new entry
    // needs a free letter.
    QCOMPARE(texts(action("Options1")->menu()->actions()), (QStringList{u"IRC1=&IRC"_s, u"Connection1=Co&nnection\u2026"_s, u"Channels1=C&hannels\u2026"_s, u"Commands1=&Commands"_s, u"CommandOptions1=Co&mmand options\u2026"_s, u"Owners1=O&wners\u2026"_s}));
    QCOMPARE(action("About1")->menu(), nullptr); // an entry of the bar itself
}

void TestMainForm::menuOpensDialogs_data()
{
    // These rows serve two tests. A further dialog needs a row here, an entry in the table of
    // menuOpensDialogs() and a higher count in dialogsBuiltWhenFirstOpened().
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("dialog");
    QTest::newRow("Profil1") << u"Profil1"_s << u"ProfilesForm"_s;
    QTest::newRow("IRC1") << u"IRC1"_s << u"IRCOptionsForm"_s;
    QTest::newRow("Commands1") << u"Commands1"_s << u"CommandsForm"_s;
    QTest::newRow("Connection1") << u"Connection1"_s << u"ConnectionForm"_s;
    QTest::newRow("Channels1") << u"Channels1"_s << u"ChannelsForm"_s;
    QTest::newRow("CommandOptions1") << u"CommandOptions1"_s << u"CommandOptionsForm"_s;
    QTest::newRow("Owners1") << u"Owners1"_s << u"OwnersForm"_s;
    QTest::newRow("About1") << u"About1"_s << u"AboutForm"_s;
}

void TestMainForm::menuOpensDialogs()
{
    QFETCH(QString, item);
    QFETCH(QString, dialog);
    const QHash<QString, QDialog *> dialogs{{u"ProfilesForm"_s, App->profilesForm()},
                                            {u"IRCOptionsForm"_s, App->ircOptionsForm()},
                                            {u"CommandsForm"_s, App->commandsForm()},
                                            {u"AboutForm"_s, App->aboutForm()},
                                            {u"ConnectionForm"_s, App->connectionForm()},
                                            {u"ChannelsForm"_s, App->channelsForm()},
                                            {u"CommandOptionsForm"_s, App->commandOptionsForm()},
                                            {u"OwnersForm"_s, App->ownersForm()}};
    // A name that is not in the table gives a null pointer here, so table and rows have to be kept
    // in step.
    QDialog *form = dialogs.value(dialog);
    App->mainForm()->show();
    QVERIFY(QTest::qWaitForWindowExposed(App->mainForm()));
    // The state is noted inside the loop and checked after it. A QVERIFY failing in the lambda
    // would leave before close() and the dialog would stay open.
    bool open = false;
    QVERIFY(ClosedBySteps(RunModal(
        form,
        [&] {
            open = form->isVisible() && QApplication::activeModalWidget() == form;
            form->close();
        },
        [&] { action(item.toLatin1().constData())->trigger(); })));
    QVERIFY(open);
    MessageBox::TakeShown(); // whatever an empty profile made the dialog say
}

void TestMainForm::dialogsBuiltWhenFirstOpened_data()
{
    // Qt Test finds the rows of a test by its name with "_data" added, so sharing them takes this
    // forwarding function.
    menuOpensDialogs_data();
}

// A dialog is made without its controls; the first show builds them, with
// what the program told it before (the about box's version line).
void TestMainForm::dialogsBuiltWhenFirstOpened()
{
    QFETCH(QString, item);
    QFETCH(QString, dialog);
    // Direct children only: the dialogs hang from the main window itself.
    const QList<FormDialog *> forms = App->mainForm()->findChildren<FormDialog *>(Qt::FindDirectChildrenOnly);
    // The four dialogs of the menu, the connection, channels, command options and owners dialogs.
    QCOMPARE(forms.size(), 8);
    App->mainForm()->show();
    QVERIFY(QTest::qWaitForWindowExposed(App->mainForm()));
    // This must come before a dialog is opened. Showing the main window alone may not build them.
    for (FormDialog *form : forms) {
        QVERIFY2(!form->isBuilt(), qPrintable(form->objectName()));
        QVERIFY2(form->findChildren<QWidget *>().isEmpty(), qPrintable(form->objectName()));
    }
    // The activity window too, until it is first shown.
    QVERIFY(App->activityForm()->findChildren<QWidget *>().isEmpty());
    // The row's dialog name is used as the object name here, not through the table of
    // menuOpensDialogs().
    auto *form = App->mainForm()->findChild<FormDialog *>(dialog, Qt::FindDirectChildrenOnly);
    QVERIFY(form);
    QString version;
    QPoint versionAt;
    int controls = 0;
    QVERIFY(ClosedBySteps(RunModal(
        form,
        [&] {
            // What is wanted from the controls is copied while the dialog is open, as a user would
            // see it. The label exists in the about box; for dialogs without one the block is
            // skipped.
            controls = int(form->findChildren<QPushButton *>().size());
            if (auto *label = form->findChild<QLabel *>(u"VersionLabel"_s)) {
                version = label->text();
                versionAt = label->geometry().topLeft();
            }
            form->close();
        },
        [&] { action(item.toLatin1().constData())->trigger(); })));
    QVERIFY(form->isBuilt());
    // At least one push button shows that the first opening really built the controls.
    QVERIFY(controls >= 1);
    if (dialog == u"AboutForm"_s) {
        QCOMPARE(version, u"Version 1.00"_s);
        QCOMPARE(versionAt, QPoint(8, 32));
    }
    // The others are still frames only.
    for (FormDialog *other : forms) {
        // Opening one dialog may not build its neighbours, so both the flag and the missing child
        // widgets are checked again for the rest.
        if (other != form)
            QVERIFY2(!other->isBuilt() && other->findChildren<QWidget *>().isEmpty(), qPrintable(other->objectName()));
    }
    MessageBox::TakeShown();
}

void TestMainForm::aboutByMnemonic()
{
    App->mainForm()->show();
    // Keyboard mnemonics reach the menu bar only in the active window, so the key must wait for
    // the activation.
    QApplication::setActiveWindow(App->mainForm());
    QVERIFY(QTest::qWaitForWindowActive(App->mainForm()));
    // Alt+A stands for the "&About" entry of the bar. "&Activity" has the same letter but lies
    // inside the Program menu, so the two do not compete.
    QVERIFY(ClosedBySteps(RunModal(
        App->aboutForm(), [] { click(App->aboutForm(), "CloseButton"); },
        [] { QTest::keyClick(App->mainForm(), Qt::Key_A, Qt::AltModifier); })));
}

void TestMainForm::escapeAndEnterCloseNoDialog_data()
{
    QTest::addColumn<QString>("dialog");
    QTest::newRow("AboutForm") << u"AboutForm"_s;
    QTest::newRow("ProfilesForm") << u"ProfilesForm"_s;
}

void TestMainForm::escapeAndEnterCloseNoDialog()
{
    QFETCH(QString, dialog);
    QDialog *form = dialog == QLatin1String("AboutForm") ? static_cast<QDialog *>(App->aboutForm()) : App->profilesForm();
    QStringList stillOpen;
    QVERIFY(ClosedBySteps(RunModal(
        form,
        [&] {
            // Return is the main key and Enter the one on the number pad. QDialog by itself closes
            // on Escape, and both others would press a default button.
            for (const auto key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) {
                // The key goes where a user's would: to the control with the focus, or to the
                // dialog when none has it.
                QWidget *target = form->focusWidget() ? form->focusWidget() : form;
                QTest::keyClick(target, key);
                if (form->isVisible())
                    stillOpen << QString::number(key, 16);
            }
            form->close(); // the title bar's close button still closes
        })));
    // A key is listed if the dialog was still visible after it. The whole list is compared, so a
    // key that closes the dialog is missing from it: Escape is expected as "1000000", Return as
    // "1000004".
    QCOMPARE(stillOpen, (QStringList{QString::number(Qt::Key_Escape, 16), QString::number(Qt::Key_Return, 16),
                                     QString::number(Qt::Key_Enter, 16)}));
}

void TestMainForm::enablingRules()
{
    ScriptedServer server;
    QVERIFY(server.port());
    // The second record has the name that the window shows when there is no profile; the step near
    // the end of the table loads it.
    QVERIFY(WriteProfiles(Record("home", "127.0.0.1", server.port(), "tvbot", "#home") + Record("[none]")));
    // The server's close must end the session here, as it does without reconnecting.
    ConnectionSettings once;
    // Saved under the profile's name before the first step loads it, so the settings are in place
    // by then.
    once.Reconnect = false;
    SaveConnectionSettings("home", once);
    App->mainForm()->show();
    QVERIFY(QTest::qWaitForWindowExposed(App->mainForm()));

    const auto cancel = [] { QVERIFY(inProfilesDialog([] { click(App->profilesForm(), "CancelButton"); })); };
    // Returns a function, so that the table can hold the call with its argument. The name is
    // copied into it, because the argument is gone when the step runs.
    const auto load = [](const QString &name) {
        return [name] {
            QVERIFY(inProfilesDialog([name] {
                typeName(name);
                click(App->profilesForm(), "LoadButton");
            }));
        };
    };
    const auto press = [](const char *button) { return [button] { click(App->mainForm(), button); }; };
    // Connected, and the server has read the bot's login, so nothing is cut off by what the server does next.
    const auto connected = [&server] {
        // The connection being up is not enough: the bot's bytes may still be on their way.
        // Waiting for the end of the login makes the later comparison of the received bytes exact.
        QTRY_VERIFY(server.isPeerConnected() && App->session().isConnected()
                    && server.received().endsWith(LoginLines("tvbot")));
    };
    QByteArray firstConnection; // what the bot sent before Offline closed it
    const QString home = QStringLiteral("Profile: home");

    // act runs first, then the window has to reach the expected line. A mismatch is reported with
    // the step's name.
    struct Step
    {
        const char *name;
        std::function<void()> act;
        QString expected;
    };
    // Each step starts from the state the one before it left, so the rows cannot be moved around.
    // Note that closing the profiles dialog while online opens Online again, that a pressed Online
    // closes it, and that deleting the current profile changes nothing in the window.
    const QList<Step> steps = {
        {"start", [] {}, expectedView(false, false, false, Offline, NoProfile)},
        {"profiles dialog closed before any profile", cancel, expectedView(false, false, false, Offline, NoProfile)},
        {"profile loaded", load(u"home"_s), expectedView(true, false, true, Offline, home)},
        {"profiles dialog closed again", cancel, expectedView(true, false, true, Offline, home)},
        {"Online pressed", press("OnlineButton"), expectedView(false, true, true, Offline, home)},
        {"greeting ends",
         [&] {
             // The login must have arrived before the greeting ends, since 376 makes the bot go on
             // with its JOIN.
             connected();
             server.write(":irc.test 376 tvbot :End of MOTD\r\n");
         },
         expectedView(false, true, true, Online, home)},
        {"profiles dialog closed while online", cancel, expectedView(true, true, true, Online, home)},
        {"Online pressed while online", press("OnlineButton"), expectedView(false, true, true, Online, home)},
        {"Offline pressed", press("OfflineButton"), expectedView(true, false, true, Offline, home)},
        {"Online pressed again",
         [&] {
             // The first connection's bytes are taken after it has closed and before the second
             // begins. Otherwise the lines of both would run together.
             QVERIFY(server.waitForPeerClosed());
             firstConnection = server.takeReceived();
             click(App->mainForm(), "OnlineButton");
         },
         expectedView(false, true, true, Offline, home)},
        {"server closes the connection",
         [&] {
             // Closed after the login but before a greeting, so the second connection holds the
             // login lines and no JOIN.
             connected();
             server.close();
         },
         expectedView(true, false, true, Offline, home)},
        {"current profile deleted",
         [] {
             QVERIFY(inProfilesDialog([] {
                 typeName(QStringLiteral("HOME"));
                 click(App->profilesForm(), "DeleteButton");
                 click(App->profilesForm(), "CancelButton");
             }));
         },
         expectedView(true, false, true, Offline, home)},
        {"profile named [none] loaded", load(u"[none]"_s), expectedView(false, false, false, Offline, NoProfile)},
        {"profile created",
         [] {
             QVERIFY(inProfilesDialog([] {
                 typeName(QStringLiteral("fresh"));
                 click(App->profilesForm(), "CreateButton");
             }));
         },
         expectedView(true, false, true, Offline, QStringLiteral("Profile: fresh"))},
    };

    for (const Step &step : steps) {
        step.act();
        // A check that fails inside a step leaves only its lambda. Without this look the table
        // would go on from a wrong state.
        if (QTest::currentTestFailed())
            QFAIL(step.name);
        // The step's name in front, so a mismatch says where.
        const QString name = QString::fromLatin1(step.name) + u": "_s;
        // The session changes the window from the event loop, so the line is waited for, up to
        // five seconds.
        QTRY_COMPARE_WITH_TIMEOUT(name + view(), name + step.expected, 5000);
    }
    // The bytes of the first connection in order: login, JOIN after the end of the greeting, QUIT
    // from the Offline button. The literal is split after \x03 because the 8 that follows would be
    // read as a further hex digit.
    QCOMPARE(firstConnection, LoginLines("tvbot") + QByteArray("JOIN #home\r\n"
                                         "QUIT :\x02\x03" "8,1 Tervalon IRC bot by Valkenaar\r\n"));
    QCOMPARE(server.takeReceived(), LoginLines("tvbot"));
}

void TestMainForm::onlineWithoutServerShowsError()
{
    // Filled in directly, without loading a profile. The window is not told, so Options stays off
    // and the panel keeps "[none]", as compared at the end.
    App->profile().Name = "bare";
    App->profile().Port = 6667;
    App->session().setOnlineEnabled(true);
    click(App->mainForm(), "OnlineButton");
    // The box carries the application's name as its title, which in this program is the name of
    // the test. Taking the record also empties it for cleanup().
    QCOMPARE(MessageBox::TakeShown(), (QList<Shown>{{QStringLiteral("No server address given."),
                                                     QStringLiteral("tst_mainform"), MessageBox::Icon::Error,
                                                     MessageBox::Buttons::Ok}}));
    QCOMPARE(view(), expectedView(true, false, false, Offline, NoProfile));
}

void TestMainForm::onlineWithoutNickOrChannelShowsError_data()
{
    QTest::addColumn<QByteArray>("nick");
    QTest::addColumn<QByteArray>("channel");
    QTest::addColumn<QString>("box");
    QTest::newRow("no nickname") << QByteArray() << QByteArray("#here")
                                 << QStringLiteral("No nickname given: fill in \"B0T Nickname\" in Options, IRC.");
    // Spaces alone count as no nickname and get the same box as an empty one.
    QTest::newRow("a nickname of spaces") << QByteArray("  ") << QByteArray("#here")
                                          << QStringLiteral("No nickname given: fill in \"B0T Nickname\" in Options, IRC.");
    QTest::newRow("no channel") << QByteArray("tvbot") << QByteArray()
                                << QStringLiteral("No channel given: fill in \"Channel\" in Options, IRC.");
}

// A profile that cannot register or join is refused before any connection,
// with the box naming the field; the window stays as before Online.
void TestMainForm::onlineWithoutNickOrChannelShowsError()
{
    QFETCH(QByteArray, nick);
    QFETCH(QByteArray, channel);
    QFETCH(QString, box);
    // A server that really listens: if the bot tried to connect in spite of the refusal, the
    // attempt would succeed and be noticed.
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    App->profile() = {"half", "127.0.0.1", server.serverPort(), nick, channel};
    App->session().setOnlineEnabled(true);
    click(App->mainForm(), "OnlineButton");
    QCOMPARE(MessageBox::TakeShown(), (QList<Shown>{{box, QStringLiteral("tst_mainform"), MessageBox::Icon::Error,
                                                     MessageBox::Buttons::Ok}}));
    QCOMPARE(App->session().state(), SessionState::Offline);
    // Online must stay pressable, so that the user can fill in the field and try again.
    QVERIFY(App->session().onlineEnabled());
    // Nothing is expected here, so the full 200 ms pass in the good case.
    QVERIFY(!server.waitForNewConnection(200));
}

void TestMainForm::socketErrorShownByErrorReport()
{
    // The system picks a free port for the probe. Its destructor at the end of the block closes it
    // again, so the number belongs to nobody and connecting is refused.
    quint16 closedPort = 0;
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        closedPort = probe.serverPort();
    }
    App->profile() = {"gone", "127.0.0.1", closedPort, "tvbot", "#gone"};
    App->session().setOnlineEnabled(true);
    click(App->mainForm(), "OnlineButton");
    QList<Shown> shown;
    // Taking the boxes empties the record, and the macro evaluates its expression repeatedly.
    // Adding to shown keeps what an earlier round took.
    QTRY_VERIFY((shown += MessageBox::TakeShown(), !shown.isEmpty()));
    QCOMPARE(shown, (QList<Shown>{{QStringLiteral("Connection refused."), QStringLiteral("tst_mainform"),
                                   MessageBox::Icon::Error, MessageBox::Buttons::Ok}}));
    // A failed attempt leaves the window as going online left it.
    QCOMPARE(view(), expectedView(false, true, false, Offline, NoProfile));
}

void TestMainForm::quitWhileOffline()
{
    ScriptedServer server;
    App->mainForm()->show();
    QVERIFY(QTest::qWaitForWindowExposed(App->mainForm()));
    // The Quit entry must close the window. The test goes on after that because initTestCase() has
    // turned off quitting with the last window.
    action("Beenden1")->trigger();
    QVERIFY(!App->mainForm()->isVisible());
    QCOMPARE(server.connectionCount(), 0);
}

void TestMainForm::quitWhileOnlineSendsQuit()
{
    ScriptedServer server;
    App->profile() = {"home", "127.0.0.1", server.port(), "tvbot", "#home"};
    App->session().setOnlineEnabled(true);
    App->mainForm()->show();
    QVERIFY(QTest::qWaitForWindowExposed(App->mainForm()));
    click(App->mainForm(), "OnlineButton");
    // Waits for both ends, as the server may see the connection before the session has noticed it.
    QTRY_VERIFY(server.connectionCount() == 1 && App->session().isConnected());
    // The ident responder listens while the bot is online and has to stop as soon as the window is
    // closed, before the program itself is gone.
    QVERIFY(App->session().identServer()->isListening());
    // 422, no message of the day, ends the greeting just as 376 does in enablingRules().
    server.write(":irc.test 422 tvbot :MOTD File is missing\r\n");
    QTRY_COMPARE(child<QLabel>(App->mainForm(), "StatusPanel0")->text(), Online);

    QVERIFY(App->mainForm()->close());
    QVERIFY(!App->mainForm()->isVisible());
    QVERIFY(!App->session().identServer()->isListening());
    // From here on App is null and only the server may be asked. The QUIT has to leave during this
    // destructor, since nothing of the program runs afterwards.
    delete std::exchange(App, nullptr); // the end of the application: the QUIT still goes out first
    QVERIFY(server.waitForPeerClosed());
    QCOMPARE(server.takeReceived(), LoginLines("tvbot") + QByteArray("JOIN #home\r\n"
                                               "QUIT :\x02\x03" "8,1 Tervalon IRC bot by Valkenaar\r\n"));
}

namespace {
// The profile "home" (nick tvbot, channel #home) online against the scripted
// server by the Online button, past the greeting.
void GoOnlineAsHome(ScriptedServer &server)
{
    // The connection settings are left as the caller set them, so they have to be given to the
    // session before this is called.
    App->profile() = {"home", "127.0.0.1", server.port(), "tvbot", "#home"};
    App->session().setOnlineEnabled(true);
    click(App->mainForm(), "OnlineButton");
    QTRY_VERIFY(server.connectionCount() == 1 && App->session().isConnected());
    server.write(":irc.test 001 tvbot :Welcome\r\n:irc.test 422 tvbot :MOTD File is missing\r\n");
    // A failing check returns from this helper and not from the test, so callers look at
    // QTest::currentTestFailed() next.
    QTRY_COMPARE(child<QLabel>(App->mainForm(), "StatusPanel0")->text(), Online);
}
} // namespace

void TestMainForm::droppedLinesShownInTooltip()
{
    // A stored reply longer than the paced queue holds: what cannot wait is
    // dropped, and the state panel says how much.
    QByteArray commands("C!flood\r\n");
    // Adds a hundred reply lines to one command, far more than the 64 that may wait.
    for (int i = 0; i < 100; ++i)
        commands += "Mline " + QByteArray::number(i) + "\r\n";
    QVERIFY(ScratchDir::makeProfileDir());
    QVERIFY(WriteBytes(ProfilePath(u"home.mao"_s), commands));

    ScriptedServer server;
    GoOnlineAsHome(server);
    if (QTest::currentTestFailed())
        return;
    auto *panel0 = child<QLabel>(App->mainForm(), "StatusPanel0");
    // No tooltip before lines are lost, so the text compared later comes from the overflow.
    QCOMPARE(panel0->toolTip(), QString());

    server.write(":user!u@host PRIVMSG #home :!flood\r\n");
    QTRY_VERIFY(App->session().droppedLines() > 0);
    const qint64 dropped = App->session().droppedLines();
    // Whatever left at once, 64 wait, the rest is dropped: nothing is lost unaccounted.
    QVERIFY(dropped >= 100 - 64 - 10);
    QCOMPARE(panel0->toolTip(), u"Lines dropped because the send queue was full: %1"_s.arg(dropped));
    QVERIFY(App->session().queuedLines() <= 64);
}

// The channels the server confirmed, and what the guard held back, in the
// state panel's tooltip; panel 0 itself stays "Status: Online".
void TestMainForm::channelsAndGuardInTooltip()
{
    QVERIFY(ScratchDir::makeProfileDir());
    QVERIFY(WriteBytes(ProfilePath(u"home.mao"_s), "C!hi\r\nMhello\r\n"));
    ScriptedServer server;
    ConnectionSettings settings;
    // Without pacing the replies do not wait in the queue, so the tooltip holds just channels and
    // the guard's count.
    settings.PaceOutput = false;
    settings.Channels = {{"#more", "k"}};
    // Given to the session before going online, because the JOIN is made from these channels.
    App->session().setConnectionSettings(settings);
    GoOnlineAsHome(server);
    if (QTest::currentTestFailed())
        return;
    auto *panel0 = child<QLabel>(App->mainForm(), "StatusPanel0");
    // JOIN matches keys to channels by position. The channel with the key "k" therefore comes
    // first, although #home is the profile's own.
    QTRY_VERIFY(server.received().endsWith("JOIN #more,#home k\r\n"));
    // The server repeats the bot's JOINs as confirmation; the channels appear in the tooltip once
    // these lines have come.
    server.write(":tvbot!u@h JOIN :#home\r\n:tvbot!u@h JOIN :#more\r\n");
    QTRY_COMPARE(panel0->toolTip(), u"In #home, #more"_s);
    // Two different users say the same command in a row. One is answered and the other counted,
    // which makes 1.
    server.write(":user!u@host PRIVMSG #home :!hi\r\n:other!o@elsewhere PRIVMSG #home :!hi\r\n");
    QTRY_COMPARE(panel0->toolTip(), u"In #home, #more\nRepeated commands not answered: 1"_s);
    // Being kicked takes #more out of the list, while the count of unanswered commands stays.
    server.write(":op!o@h KICK #more tvbot :out\r\n");
    QTRY_COMPARE(panel0->toolTip(), u"In #home\nRepeated commands not answered: 1"_s);
    QCOMPARE(panel0->text(), Online);
}

namespace {
// Answers the password prompt that the next Online opens: types the text and
// presses Enter, or cancels when it is empty. Counts the prompts seen.
QTimer *AnswerPrompts(const QString &text, int *prompts)
{
    // Belongs to the main window, so it ends with the program unless the test deletes it sooner.
    // The counter behind prompts must live as long as the timer runs.
    auto *poll = new QTimer(App->mainForm());
    poll->setInterval(20);
    // The prompt blocks the caller in a modal loop of its own, but timers still fire there. That
    // is how it can be answered from outside.
    QObject::connect(poll, &QTimer::timeout, poll, [poll, text, prompts] {
        auto *prompt = qobject_cast<QInputDialog *>(QApplication::activeModalWidget());
        if (!prompt)
            return;
        // The prompt is closed before this handler returns, so it is counted once even though the
        // timer goes on.
        ++*prompts;
        if (text.isEmpty()) {
            prompt->reject();
        } else {
            QTest::keyClicks(prompt->findChild<QLineEdit *>(), text);
            QTest::keyClick(prompt->findChild<QLineEdit *>(), Qt::Key_Return);
        }
    });
    poll->start();
    return poll;
}
} // namespace

// The profile "home", loaded and shown, logging in to account by PLAIN on
// the TLS server at port, which the CA vouches for; no reconnection, and no
// pacing: at the strict pace before 001 the credentials leave only after
// about five seconds, which these tests of the window do not wait for.
bool LoadPlainLoginProfile(const TestCa &ca, quint16 port, const QByteArray &account)
{
    if (!WriteProfiles(Record("home", "ircs://127.0.0.1", port, "tvbot", "#home")))
        return false;
    ConnectionSettings settings;
    settings.Reconnect = false;
    settings.PaceOutput = false;
    settings.Mechanism = LoginMechanism::Plain;
    settings.Account = account;
    // Must be written before the dialog below loads the profile with these settings.
    SaveConnectionSettings("home", settings);
    // The authority is made by the test and unknown to the system, so without this the server's
    // certificate would not be accepted.
    App->session().setExtraCaCertificates({ca.certificate()});
    App->mainForm()->show();
    // The profile is loaded only once the window is up; a failure in either part gives false.
    return QTest::qWaitForWindowExposed(App->mainForm()) && inProfilesDialog([] {
        typeName(u"home"_s);
        click(App->profilesForm(), "LoadButton");
    });
}

void TestMainForm::passwordAskedAtOnlineWithoutKeyring()
{
    // This test's session has no keyring: the password is asked for at
    // Online, once, and kept for the rest of the run.
    QCOMPARE(qgetenv("TERVALON_TEST_SESSION"), QByteArray("none"));
    TestCa ca(u"Tervalon window test CA"_s);
    QVERIFY2(ca.create() && ca.issue(u"server"_s, {u"IP:127.0.0.1"_s}), qPrintable(ca.errorString()));
    ScriptedServer server(ca.serverConfiguration(u"server"_s));
    QVERIFY(LoadPlainLoginProfile(ca, server.port(), "tvbot"));

    int prompts = 0;
    QTimer *cancelling = AnswerPrompts(QString(), &prompts); // cancelled: no connection at all
    click(App->mainForm(), "OnlineButton");
    // The prompt has come and gone inside the click, so the timer can go now. Left running, it
    // would cancel the prompts of the next part too.
    delete cancelling;
    QCOMPARE(prompts, 1);
    QCOMPARE(MessageBox::TakeShown(), (QList<Shown>{{u"No password given: not connecting."_s, u"tst_mainform"_s,
                                                     MessageBox::Icon::Error, MessageBox::Buttons::Ok}}));
    // Cancelling leaves the window as before the click, with Online still pressable.
    QCOMPARE(view(), expectedView(true, false, true, Offline, u"Profile: home"_s));
    QCOMPARE(server.connectionCount(), 0);

    // Not deleted until the program ends, so that a prompt at the second connection would be
    // answered and show up in the count.
    AnswerPrompts(u"typed:secret"_s, &prompts);
    // PLAIN joins account, account and password with zero bytes: 5 + 1 + 5 + 1 + 12 = 24. The
    // length is given because the literal would otherwise end at its first zero byte.
    const QByteArray credentials = "AUTHENTICATE " + QByteArray("tvbot\0tvbot\0typed:secret", 24).toBase64() + "\r\n";
    for (int connection = 1; connection <= 2; ++connection) {
        click(App->mainForm(), "OnlineButton");
        QTRY_COMPARE(server.connectionCount(), connection);
        QTRY_VERIFY(server.received().endsWith(LoginLines("tvbot")));
        // The server's three answers go out in one write: the offer of SASL, the consent to it and
        // the request for the credentials.
        server.write(":srv CAP * LS :sasl\r\n:srv CAP * ACK :sasl\r\nAUTHENTICATE +\r\n");
        QTRY_VERIFY(server.received().endsWith(credentials));
        // 900 names the account, which the tooltip shows; 903 reports success; 001 and 422 then
        // complete the greeting.
        server.write(":srv 900 tvbot tvbot!u@h tvbot :You are now logged in as tvbot\r\n:srv 903 tvbot :ok\r\n"
                     ":srv 001 tvbot :Welcome\r\n:srv 422 tvbot :No MOTD\r\n");
        auto *panel0 = child<QLabel>(App->mainForm(), "StatusPanel0");
        QTRY_COMPARE(panel0->text(), Online);
        QCOMPARE(panel0->toolTip(), u"Logged in to the account tvbot"_s);
        click(App->mainForm(), "OfflineButton");
        QVERIFY(server.waitForPeerClosed());
        QCOMPARE(panel0->toolTip(), QString()); // offline, logged in nowhere
        // Emptied for the next round, in which endsWith() must not match bytes of the first
        // connection.
        server.takeReceived();
    }
    QCOMPARE(prompts, 2); // the cancelled one and the first connection's: the second took the kept one
}

// SASL PLAIN carries UTF-8 (RFC 4616): the prompt names the account as it was
// typed, the password typed there goes out in UTF-8, and the account the
// server names is shown so.
void TestMainForm::askedPasswordAndAccountAreUtf8()
{
    QCOMPARE(qgetenv("TERVALON_TEST_SESSION"), QByteArray("none"));
    // UTF-8 for "Tervé€ß": two bytes for é, three for €, two for ß. The euro sign does not exist
    // in Latin-1, so a detour through that encoding would be noticed.
    const QByteArray account = "Terv\xC3\xA9\xE2\x82\xAC\xC3\x9F"; // as the options dialog stores it
    TestCa ca(u"Tervalon window test CA"_s);
    QVERIFY2(ca.create() && ca.issue(u"server"_s, {u"IP:127.0.0.1"_s}), qPrintable(ca.errorString()));
    ScriptedServer server(ca.serverConfiguration(u"server"_s));
    QVERIFY(LoadPlainLoginProfile(ca, server.port(), account));

    // Typed key by key, each giving its character (QTest::keyClicks takes Latin-1 only).
    QString asked;
    auto *poll = new QTimer(App->mainForm());
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, &asked] {
        auto *prompt = qobject_cast<QInputDialog *>(QApplication::activeModalWidget());
        if (!prompt)
            return;
        // Stopped before typing, so the prompt is filled in once even if the timer would be due
        // again meanwhile.
        poll->stop();
        // Kept for a check after the click, because the prompt is gone by then.
        asked = prompt->labelText();
        auto *edit = prompt->findChild<QLineEdit *>();
        for (const QChar c : u"pässé€ß5"_s)
            QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(c), Qt::NoModifier);
        QTest::keyClick(edit, Qt::Key_Return);
    });
    poll->start();
    click(App->mainForm(), "OnlineButton");
    delete poll;
    QCOMPARE(asked, u"Password of the account \"Tervé€ß\" (kept until the program ends):"_s);
    QCOMPARE(MessageBox::TakeShown(), QList<Shown>());

    QTRY_VERIFY(server.received().endsWith("USER Tervalon 0 0 :Tervalon IRC bot by Valkenaar\r\n"));
    server.write(":srv CAP * LS :sasl\r\n:srv CAP * ACK :sasl\r\nAUTHENTICATE +\r\n");
    // The zero bytes are added as characters, since a zero inside a literal would cut it short.
    // The final "5" is a literal of its own, or it would be read as part of the hex escape before
    // it.
    const QByteArray credentials = account + '\0' + account + '\0' + "p\xC3\xA4ss\xC3\xA9\xE2\x82\xAC\xC3\x9F" "5";
    QTRY_VERIFY(server.received().endsWith("AUTHENTICATE " + credentials.toBase64() + "\r\n"));
    server.write(":srv 900 tvbot tvbot!u@h " + account + " :You are now logged in\r\n:srv 903 tvbot :ok\r\n"
                 ":srv 001 tvbot :Welcome\r\n:srv 422 tvbot :No MOTD\r\n");
    auto *panel0 = child<QLabel>(App->mainForm(), "StatusPanel0");
    QTRY_COMPARE(panel0->text(), Online);
    // The tooltip must show the characters, not the bytes, of the account named in the 900 line.
    QCOMPARE(panel0->toolTip(), u"Logged in to the account Tervé€ß"_s);
    click(App->mainForm(), "OfflineButton");
    QVERIFY(server.waitForPeerClosed());
}

// Without a keyring the server password is asked for at Online, once for the
// run; cancelled, or beyond Latin-1, nothing connects. It goes first, as PASS.
void TestMainForm::serverPasswordAskedAtOnline()
{
    QCOMPARE(qgetenv("TERVALON_TEST_SESSION"), QByteArray("none"));
    TestCa ca(u"Tervalon window test CA"_s);
    QVERIFY2(ca.create() && ca.issue(u"server"_s, {u"IP:127.0.0.1"_s}), qPrintable(ca.errorString()));
    ScriptedServer server(ca.serverConfiguration(u"server"_s));
    QVERIFY(WriteProfiles(Record("home", "ircs://127.0.0.1", server.port(), "tvbot", "#home")));
    ConnectionSettings settings;
    settings.Reconnect = false;
    settings.PaceOutput = false;
    // Makes the session ask for the server's password; without a keyring there is nowhere to find
    // it.
    settings.UseServerPassword = true;
    // Written before the dialog loads the profile, as the settings are stored under its name.
    SaveConnectionSettings("home", settings);
    App->session().setExtraCaCertificates({ca.certificate()});
    App->mainForm()->show();
    QVERIFY(QTest::qWaitForWindowExposed(App->mainForm()));
    QVERIFY(inProfilesDialog([] {
        typeName(u"home"_s);
        click(App->profilesForm(), "LoadButton");
    }));

    int prompts = 0;
    QTimer *cancelling = AnswerPrompts(QString(), &prompts);
    click(App->mainForm(), "OnlineButton");
    // The cancelling timer must be gone before the next one starts, or both would go for the same
    // prompt.
    delete cancelling;
    QCOMPARE(prompts, 1);
    QCOMPARE(MessageBox::TakeShown(), (QList<Shown>{{u"No server password given: not connecting."_s, u"tst_mainform"_s,
                                                     MessageBox::Icon::Error, MessageBox::Buttons::Ok}}));
    // The refusal comes before the connection is opened, so the server sees nothing at all.
    QCOMPARE(server.connectionCount(), 0);

    AnswerPrompts(u"tvbot/net:s3cret"_s, &prompts);
    for (int connection = 1; connection <= 2; ++connection) {
        click(App->mainForm(), "OnlineButton");
        QTRY_COMPARE(server.connectionCount(), connection);
        QTRY_VERIFY(server.received().endsWith(LoginLines("tvbot")));
        // Comparing everything received, not just its end, fixes that PASS comes before the login
        // lines. Taking it also clears the bytes for the second round.
        QCOMPARE(server.takeReceived(), "PASS tvbot/net:s3cret\r\n" + LoginLines("tvbot"));
        server.write(":srv 001 tvbot :Welcome\r\n:srv 422 tvbot :No MOTD\r\n");
        QTRY_COMPARE(child<QLabel>(App->mainForm(), "StatusPanel0")->text(), Online);
        click(App->mainForm(), "OfflineButton");
        QVERIFY(server.waitForPeerClosed());
    }
    QCOMPARE(prompts, 2); // the cancelled one and the first connection's
}

namespace {
// Online with the default settings (reconnecting on), greeted, then dropped by
// the server: the window waits firstMs to reconnect.
bool DroppedAndWaiting(ScriptedServer &server, qint64 firstMs)
{
    // Without jitter the wait is exactly firstMs, so the seconds shown can be foretold. The short
    // tick lets the countdown follow quickly.
    Session::Timeouts timeouts;
    timeouts.reconnect.firstMs = firstMs;
    timeouts.reconnect.jitter = 0;
    timeouts.countdownTickMs = 100;
    App->session().setTimeouts(timeouts);
    App->profile() = {"home", "127.0.0.1", server.port(), "tvbot", "#home"};
    // Puts the name into panel 1 without loading the profile, which is why Options is expected to
    // stay off in the tests that use this.
    App->mainForm()->ShowProfile("home");
    App->session().setOnlineEnabled(true);
    App->mainForm()->show();
    if (!QTest::qWaitForWindowExposed(App->mainForm()))
        return false;
    click(App->mainForm(), "OnlineButton");
    // Waits that return a bool are used here because the QTRY macros return nothing and so do not
    // fit a function with a result.
    if (!QTest::qWaitFor([&] { return server.connectionCount() == 1 && App->session().isConnected(); }, 5'000))
        return false;
    server.write(":irc.test 422 tvbot :MOTD File is missing\r\n");
    if (!QTest::qWaitFor([] { return child<QLabel>(App->mainForm(), "StatusPanel0")->text() == Online; }, 5'000))
        return false;
    // Dropped after the greeting, with reconnecting on: the session has to begin its wait instead
    // of going offline.
    server.close();
    return QTest::qWaitFor([] { return App->session().isWaitingToReconnect(); }, 5'000);
}
} // namespace

void TestMainForm::reconnectWaitShownThenOffline()
{
    ScriptedServer server;
    // The countdown rounds up: 2500 ms show as 3 s, and 2 s follow once no more than 2000 ms
    // remain. The first comparison below therefore has about half a second.
    QVERIFY(DroppedAndWaiting(server, 2'500));
    const QString home = QStringLiteral("Profile: home");
    QCOMPARE(view(), expectedView(false, true, false, QStringLiteral("Status: Reconnecting in 3 s"), home));
    QTRY_COMPARE(view(), expectedView(false, true, false, QStringLiteral("Status: Reconnecting in 2 s"), home));
    // Closing the profiles dialog does not open Online while the bot waits.
    QVERIFY(inProfilesDialog([] { click(App->profilesForm(), "CancelButton"); }));
    // This differs from being online, where enablingRules() expects Online to open when the dialog
    // is closed.
    QCOMPARE(child<QPushButton>(App->mainForm(), "OnlineButton")->isEnabled(), false);

    click(App->mainForm(), "OfflineButton");
    QCOMPARE(child<QLabel>(App->mainForm(), "StatusPanel0")->text(), Offline);
    QCOMPARE(child<QPushButton>(App->mainForm(), "OnlineButton")->isEnabled(), true);
    QCOMPARE(child<QPushButton>(App->mainForm(), "OfflineButton")->isEnabled(), false);
    // Watching for 3 seconds covers the 2.5 second wait, so a reconnection that was not called off
    // would be seen.
    QVERIFY(NothingMore([&] { return server.connectionCount() > 1; }, 3'000));
    QCOMPARE(MessageBox::TakeShown(), QList<Shown>());
}

void TestMainForm::closeWhileWaitingSendsNothing()
{
    ScriptedServer server;
    QVERIFY(DroppedAndWaiting(server, 300'000));
    // Throws away the login lines, so that an empty result at the end means nothing was sent after
    // the drop.
    server.takeReceived();
    // The longest countdown stays whole in panel 0.
    const QLabel *panel0 = child<QLabel>(App->mainForm(), "StatusPanel0");
    QCOMPARE(panel0->text(), QStringLiteral("Status: Reconnecting in 300 s"));
    // Measures the text in the panel's own font against the room inside its frame. Longer wording
    // could outgrow the fixed 140 pixels.
    const int wide = panel0->fontMetrics().horizontalAdvance(panel0->text());
    QVERIFY2(wide <= panel0->contentsRect().width(), qPrintable(QString::number(wide)));

    // Closing the window must end the wait at once, while the program still exists; its
    // destruction comes after that.
    QVERIFY(App->mainForm()->close());
    QVERIFY(!App->mainForm()->isVisible());
    QVERIFY(!App->session().isWaitingToReconnect());
    delete std::exchange(App, nullptr);
    // The wait itself would last 300 seconds, so a connection in these three could only come from
    // the closing.
    QVERIFY(NothingMore([&] { return server.connectionCount() > 1; }, 3'000));
    QCOMPARE(server.received(), QByteArray());
    QCOMPARE(MessageBox::TakeShown(), QList<Shown>());
}

QTEST_MAIN(TestMainForm)
#include "tst_mainform.moc"
