// SPDX-License-Identifier: GPL-3.0-or-later
#include "UiTestSupport.h"

#include "storage/Profile.h"
#include "storage/ProfileFile.h"
#include "ui/ErrorReport.h"
#include "storage/Autostart.h"
#include "storage/PasswordStore.h"
#include "ui/Application.h"
#include "ui/MainForm_Unit.h"
#include "ui/MessageBox.h"
#include "ui/ProfilesForm_Unit.h"

#include <QAction>
#include <QApplication>

#include <optional>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <functional>

using namespace UiTest;
using namespace Qt::StringLiterals;
using MessageBox::Answer;
using MessageBox::Shown;

namespace {
// The program under test, made anew for each test function.
Application *App = nullptr;

// Boxes are compared whole: text, title, icon and buttons. A change of wording or even of capitals
// in the dialog has to be made here too.
const Shown Overwrite{u"Profile already exists. Overwrite?"_s, u"Question"_s, MessageBox::Icon::Question,
                      MessageBox::Buttons::YesNo};
// Load gives this box for an unknown name, while Delete gives the next one. Their titles differ in
// capitals, so the two can't stand in for each other.
const Shown NotFound{u"Profile not found."_s, u"ERROR"_s, MessageBox::Icon::Error, MessageBox::Buttons::Ok};
const Shown NoSuchProfile{u"Profile does not exists."_s, u"Error"_s, MessageBox::Icon::Error, MessageBox::Buttons::Ok};

// Builds the box expected for an AppError. The text passes through the program's own ErrorText(),
// so the tests don't repeat its layout; the title is the name of this test program.
Shown errorReport(const QString &message)
{
    return {ErrorText(message), u"tst_profilesform"_s, MessageBox::Icon::Error, MessageBox::Buttons::Ok};
}

// The fixture: three records, as the file holds them, and ten stray bytes after the last.
const QByteArray Alpha = Record("Alpha", "irc.alpha.example", 6667, "abot", "#alpha");
const QByteArray Beta = Record("beta", "127.0.0.1", 7000, "bbot", "#beta");
// The port is 4660, two unequal bytes: were they swapped on the way, it would come back as 13330.
const QByteArray Gamma = Record("Gamma", "irc.gamma.example", 0x1234, "gbot", "#gamma");
// A tail too short to be a record. Listing passes over it and leaves it in place, creating writes
// over it, and deleting drops it.
const QByteArray Stray("0123456789");

// This helper and those below look their widget up through App on each call, so they work only
// between init() and cleanup().
QListWidget *list()
{
    return Control<QListWidget>(App->profilesForm(), u"ProfilesListBox"_s);
}

QLineEdit *edit()
{
    return Control<QLineEdit>(App->profilesForm(), u"ProfilesEdit"_s);
}

QPushButton *button(const char *name)
{
    return Control<QPushButton>(App->profilesForm(), QLatin1String(name));
}

// Sends mouse events instead of calling the slot, so a disabled button does nothing, as for the
// user. Type a name before clicking Create, Load or Delete.
void click(const char *name)
{
    QTest::mouseClick(button(name), Qt::LeftButton);
}

// Sends one key event per character, so the dialog follows each change as it does with a user. The
// tests with characters beyond ASCII use setText() instead.
void typeName(const QString &name)
{
    edit()->clear();
    QTest::keyClicks(edit(), name);
}

// The dialog as the user sees it, in one line.
QString dialogView()
{
    QStringList items;
    for (int row = 0; row < list()->count(); ++row)
        items << list()->item(row)->text();
    // Flags print as 1 or 0. With no profile file the fresh dialog reads "list 0 [none] | edit []
    // | Create 0 Load 0 Delete 0 Cancel 1".
    return u"list %1 [%2] | edit [%3] | Create %4 Load %5 Delete %6 Cancel %7"_s.arg(list()->isEnabled())
        .arg(items.join(u", "_s), edit()->text())
        .arg(button("CreateButton")->isEnabled())
        .arg(button("LoadButton")->isEnabled())
        .arg(button("DeleteButton")->isEnabled())
        .arg(button("CancelButton")->isEnabled());
}

// The text dialogView() should give. %4 stands three times and one arg() fills them all: Create,
// Load and Delete are enabled together, when the edit holds a name. Cancel is expected to be
// enabled in every state.
QString expectedDialog(bool listEnabled, const QStringList &items, const QString &text, bool named)
{
    return u"list %1 [%2] | edit [%3] | Create %4 Load %4 Delete %4 Cancel 1"_s.arg(listEnabled)
        .arg(items.join(u", "_s), text)
        .arg(named);
}

QString panel1()
{
    return App->mainForm()->findChild<QLabel *>(QStringLiteral("StatusPanel1"))->text();
}

// The point is in viewport coordinates, so the mouse events must go to list()->viewport() and not
// to the list itself.
QPoint itemCenter(int row)
{
    return list()->visualItemRect(list()->item(row)).center();
}
} // namespace

// The profiles dialog on a real profile file: every handler and every box it shows.
class TestProfilesForm : public QObject
{
    Q_OBJECT
private slots:
    // Each test closes and destroys its windows while the one QApplication lives on. Without this,
    // the last window to close would ask the application to quit and could end the event loop of a
    // later step.
    void initTestCase() { QApplication::setQuitOnLastWindowClosed(false); }
    void init();
    void cleanup();

    void noFile();
    void fixtureListed();
    void clickAndKeysFillName();
    void firstArrowKeyChoosesFirstEntry();
    void doubleClickLoads();
    void loadFindsWithoutCase();
    void loadNotFound();
    void createNew();
    void createByEnter();
    void enterWithEmptyNameDoesNothing();
    void overwriteDeclined();
    void overwriteAccepted();
    void createLongName();
    void createLatin1Name();
    // Qt Test pairs this with refusedNames() by the _data ending and runs that function once for
    // each row, with init() and cleanup() around every run.
    void refusedNames_data();
    void refusedNames();
    void deleteMovesLastRecord();
    void deleteOnlyRecordRemovesFile();
    void deleteNotFound();
    void deleteRemovesThePassword();
    void deleteRemovesTheAutostartEntry();
    void fileErrorKeepsDialogOpen();

private:
    // Opens the dialog from the menu and runs inside() in its loop; true when it closed.
    bool run(const std::function<void()> &inside)
    {
        // inside() must end with a step that closes the dialog: Cancel, or a Load or Create that
        // succeeds. Delete leaves it open. Keep QVERIFY and QCOMPARE out of inside(): on failure
        // they return from the lambda alone and skip the closing click. The tests therefore copy
        // what they see into locals and compare after run().
        const auto open = [] { App->mainForm()->findChild<QAction *>(u"Profil1"_s)->trigger(); };
        return ClosedBySteps(RunModal(App->profilesForm(), inside, open));
    }
    // The directory with the profile files of one test function, held from init() to cleanup().
    std::unique_ptr<ScratchDir> m_dir;
};

// The directory is made before the program and outlives it. The record of boxes is reset before
// Application is built, so a box shown during its start still counts against the test.
void TestProfilesForm::init()
{
    m_dir = std::make_unique<ScratchDir>();
    QVERIFY(m_dir->isValid());
    MessageBox::ResetForTest();
    App = new Application(0);
    App->mainForm()->show();
    QVERIFY(QTest::qWaitForWindowExposed(App->mainForm()));
}

// The program is destroyed before the boxes are checked, so one shown while it closes is caught as
// well. A test that expects boxes has to take them itself with TakeShown(), which also empties the
// record.
void TestProfilesForm::cleanup()
{
    delete std::exchange(App, nullptr);
    QCOMPARE(MessageBox::TakeShown(), QList<Shown>()); // no box that a test did not expect
    m_dir.reset();
}

// Goes through the dialog with no profile file at all: the list is disabled and holds the
// placeholder "none", and the first Create makes the file.
void TestProfilesForm::noFile()
{
    QString shown, typed, cleared;
    QList<Shown> boxes;
    QVERIFY(run([&] {
        shown = dialogView();
        typeName(u"home"_s);
        typed = dialogView();
        // Both clicks fail on the missing file and leave the dialog open, so their two boxes can
        // be taken together, in the order of the clicks.
        click("LoadButton");
        click("DeleteButton");
        boxes = MessageBox::TakeShown();
        edit()->clear();
        cleared = dialogView();
        typeName(u"home"_s);
        click("CreateButton");
    }));
    QCOMPARE(shown, expectedDialog(false, {u"none"_s}, {}, false));
    QCOMPARE(typed, expectedDialog(false, {u"none"_s}, u"home"_s, true));
    QCOMPARE(boxes, (QList<Shown>{NotFound, NoSuchProfile}));
    QCOMPARE(cleared, expectedDialog(false, {u"none"_s}, {}, false));
    QCOMPARE(ReadProfiles(), Record("home"));
    QCOMPARE(panel1(), u"Profile: home"_s);
    // A new profile has port 6667 and its other settings empty.
    QCOMPARE(App->profile(), (TProfile{"home", "", 6667, "", ""}));
}

// Showing the dialog and cancelling it must load no profile.
void TestProfilesForm::fixtureListed()
{
    QVERIFY(WriteProfiles(Alpha + Beta + Gamma + Stray));
    QString shown;
    QVERIFY(run([&] {
        shown = dialogView();
        click("CancelButton");
    }));
    QCOMPARE(shown, expectedDialog(true, {u"Alpha"_s, u"beta"_s, u"Gamma"_s}, {}, false));
    QCOMPARE(ReadProfiles(), Alpha + Beta + Gamma + Stray); // listing changes nothing
    QCOMPARE(panel1(), u"Profile: [none]"_s);
    QCOMPARE(App->profile(), TProfile());
}

void TestProfilesForm::clickAndKeysFillName()
{
    QVERIFY(WriteProfiles(Alpha + Beta + Gamma));
    QStringList names;
    QVERIFY(run([&] {
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, itemCenter(1));
        names << edit()->text();
        // Down moves from row 1 to row 2, so Gamma is current when the mouse click on it follows.
        QTest::keyClick(list(), Qt::Key_Down);
        names << edit()->text();
        // Other text is put in the edit while Gamma stays selected. The click below changes no
        // selection, yet must bring the name back; a handler that listened to selection changes
        // alone would leave "typed" there.
        edit()->setText(u"typed"_s);
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, itemCenter(2)); // the entry already selected
        names << edit()->text();
        QTest::keyClick(list(), Qt::Key_Home);
        names << dialogView();
        click("CancelButton");
    }));
    QCOMPARE(names, (QStringList{u"beta"_s, u"Gamma"_s, u"Gamma"_s,
                                 expectedDialog(true, {u"Alpha"_s, u"beta"_s, u"Gamma"_s}, u"Alpha"_s, true)}));
}

// When focus comes by key, Qt makes the first entry current without selecting it, and a plain Down
// would then go on to beta. Here focus alone must leave the edit empty, and the first Down must
// choose Alpha.
void TestProfilesForm::firstArrowKeyChoosesFirstEntry()
{
    QVERIFY(WriteProfiles(Alpha + Beta + Gamma));
    QString focused, chosen;
    QVERIFY(run([&] {
        // A widget gets its focus event only in the active window, so the window is activated
        // first.
        QApplication::setActiveWindow(App->profilesForm());
        list()->setFocus(Qt::TabFocusReason);
        focused = dialogView();
        QTest::keyClick(list(), Qt::Key_Down);
        chosen = dialogView();
        click("CancelButton");
    }));
    QCOMPARE(focused, expectedDialog(true, {u"Alpha"_s, u"beta"_s, u"Gamma"_s}, {}, false));
    QCOMPARE(chosen, expectedDialog(true, {u"Alpha"_s, u"beta"_s, u"Gamma"_s}, u"Alpha"_s, true));
}

// Has no Cancel step: a double click loads the entry, and a load that succeeds closes the dialog.
void TestProfilesForm::doubleClickLoads()
{
    QVERIFY(WriteProfiles(Alpha + Beta + Gamma));
    QVERIFY(run([] { QTest::mouseDClick(list()->viewport(), Qt::LeftButton, {}, itemCenter(1)); }));
    QCOMPARE(panel1(), u"Profile: beta"_s);
    QCOMPARE(App->profile(), (TProfile{"beta", "127.0.0.1", 7000, "bbot", "#beta"}));
    QCOMPARE(ReadProfiles(), Alpha + Beta + Gamma);
}

void TestProfilesForm::loadFindsWithoutCase()
{
    QVERIFY(WriteProfiles(Alpha + Beta + Gamma));
    QVERIFY(run([] {
        typeName(u"gAMMA"_s);
        click("LoadButton");
    }));
    QCOMPARE(panel1(), u"Profile: Gamma"_s); // as stored
    QCOMPARE(App->profile(), (TProfile{"Gamma", "irc.gamma.example", 0x1234, "gbot", "#gamma"}));
}

// "Alph" is the beginning of a stored name. It must not match, for names are compared over their
// whole length.
void TestProfilesForm::loadNotFound()
{
    QVERIFY(WriteProfiles(Alpha + Beta));
    QList<Shown> boxes;
    bool open = false;
    QVERIFY(run([&] {
        typeName(u"Alph"_s);
        click("LoadButton");
        boxes = MessageBox::TakeShown();
        open = App->profilesForm()->isVisible();
        click("CancelButton");
    }));
    QCOMPARE(boxes, QList<Shown>{NotFound});
    QVERIFY(open);
    QCOMPARE(App->profile(), TProfile());
    QCOMPARE(panel1(), u"Profile: [none]"_s);
}

// The new record goes to the place after the last whole record, not to the end of the file. Ten
// bytes left between two records would put every later one out of step.
void TestProfilesForm::createNew()
{
    QVERIFY(WriteProfiles(Alpha + Beta + Stray));
    QVERIFY(run([] {
        typeName(u"Delta"_s);
        click("CreateButton");
    }));
    QCOMPARE(ReadProfiles(), Alpha + Beta + Record("Delta")); // written over the stray bytes
    QCOMPARE(panel1(), u"Profile: Delta"_s);
    QCOMPARE(App->profile(), (TProfile{"Delta", "", 6667, "", ""}));
}

// Return in the edit acts as Create and not as Load: an unknown name gives a new record and no
// "not found" box.
void TestProfilesForm::createByEnter()
{
    QVERIFY(WriteProfiles(Alpha));
    QVERIFY(run([] {
        typeName(u"Delta"_s);
        QTest::keyClick(edit(), Qt::Key_Return);
    }));
    QCOMPARE(ReadProfiles(), Alpha + Record("Delta"));
    QCOMPARE(panel1(), u"Profile: Delta"_s);
}

// Tries the main Return key and the keypad's Enter. With no name, neither may write a nameless
// record or close the dialog.
void TestProfilesForm::enterWithEmptyNameDoesNothing()
{
    QVERIFY(WriteProfiles(Alpha));
    bool open = false;
    QVERIFY(run([&] {
        QTest::keyClick(edit(), Qt::Key_Return);
        QTest::keyClick(edit(), Qt::Key_Enter);
        open = App->profilesForm()->isVisible();
        click("CancelButton");
    }));
    QVERIFY(open);
    QCOMPARE(ReadProfiles(), Alpha);
}

void TestProfilesForm::overwriteDeclined()
{
    QVERIFY(WriteProfiles(Alpha + Beta));
    // The answer is queued before the dialog opens, because the box comes up in the middle of the
    // Create click and needs its answer there.
    MessageBox::QueueAnswers({Answer::No});
    QList<Shown> boxes;
    bool open = false;
    QVERIFY(run([&] {
        typeName(u"BETA"_s);
        click("CreateButton");
        boxes = MessageBox::TakeShown();
        open = App->profilesForm()->isVisible();
        click("CancelButton");
    }));
    QCOMPARE(boxes, QList<Shown>{Overwrite});
    QVERIFY(open);
    QCOMPARE(ReadProfiles(), Alpha + Beta);
    QCOMPARE(App->profile(), TProfile());
    QCOMPARE(panel1(), u"Profile: [none]"_s);
}

// "BETA" finds the record "beta", so the program asks first. After Yes the middle record is
// replaced where it stands: port 7000 becomes 6667 again, and server, nick and channel are
// emptied.
void TestProfilesForm::overwriteAccepted()
{
    QVERIFY(WriteProfiles(Alpha + Beta + Gamma));
    MessageBox::QueueAnswers({Answer::Yes});
    QVERIFY(run([] {
        typeName(u"BETA"_s);
        click("CreateButton");
    }));
    QCOMPARE(MessageBox::TakeShown(), QList<Shown>{Overwrite});
    // Same place, the name as typed, the settings back to new.
    QCOMPARE(ReadProfiles(), Alpha + Record("BETA") + Gamma);
    QCOMPARE(panel1(), u"Profile: BETA"_s);
    QCOMPARE(App->profile(), (TProfile{"BETA", "", 6667, "", ""}));
}

void TestProfilesForm::createLongName()
{
    // Ten digits six times make 60 characters, of which the first 50 are kept, in the file and in
    // the status bar alike. Whether the edit or the storage cuts the name is left open.
    const QByteArray sixty = QByteArray("0123456789").repeated(6);
    QVERIFY(run([&] {
        typeName(QString::fromLatin1(sixty));
        click("CreateButton");
    }));
    QCOMPARE(ReadProfiles(), Record(sixty.left(50)));
    QCOMPARE(panel1(), u"Profile: "_s + QString::fromLatin1(sixty.left(50)));
}

void TestProfilesForm::createLatin1Name()
{
    // One byte per character, as typed: the list and the status bar show it back.
    QVERIFY(WriteProfiles(Record("Caf\xe9")));
    QString shown;
    QVERIFY(run([&] {
        shown = dialogView();
        edit()->setText(u"\u00c9t\u00e9"_s);
        click("CreateButton");
    }));
    QCOMPARE(shown, expectedDialog(true, {u"Caf\u00e9"_s}, {}, false));
    // "\xc9t\xe9" is three bytes; in UTF-8 the same name would take five. A hex escape runs on
    // over any hex digits that follow, so take care when changing these literals: here the "t"
    // ends the first one.
    QCOMPARE(ReadProfiles(), Record("Caf\xe9") + Record("\xc9t\xe9"));
    QCOMPARE(panel1(), u"Profile: \u00c9t\u00e9"_s);
}

void TestProfilesForm::refusedNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("message"); // empty: the one storage gives
    QTest::newRow("slash") << u"a/b"_s << QString();
    QTest::newRow("backslash") << u"a\\b"_s << QString();
    QTest::newRow("dot dot") << u".."_s << QString();
    QTest::newRow("control character") << u"a\tb"_s << QString();
    QTest::newRow("beyond Latin-1") << u"\u0416uk"_s << u"The text holds \"\u0416\", which is no Latin-1 character"_s;
    // This character takes two UTF-16 units. The message must quote it whole, not half of the
    // pair, and leave out the "a" before it.
    QTest::newRow("beyond the BMP") << u"a\U0001F600"_s
                                    << u"The text holds \"\U0001F600\", which is no Latin-1 character"_s;
}

void TestProfilesForm::refusedNames()
{
    QFETCH(QString, name);
    QFETCH(QString, message);
    // For these rows the storage check itself supplies the wording, so it isn't repeated here, and
    // the row fails if the check accepts the name. The two rows beyond Latin-1 bring their own
    // message, since toLatin1() can't carry their characters to the check.
    if (message.isEmpty()) {
        try {
            CheckProfileName(name.toLatin1());
            QFAIL("storage takes the name");
        } catch (const AppError &e) {
            message = e.message();
        }
    }
    QVERIFY(WriteProfiles(Alpha));
    QList<Shown> boxes;
    bool open = false;
    QVERIFY(run([&] {
        // Set directly and not typed: a Tab key event would move the focus instead of entering the
        // control character.
        edit()->setText(name);
        click("CreateButton");
        boxes = MessageBox::TakeShown();
        open = App->profilesForm()->isVisible();
        click("CancelButton");
    }));
    QCOMPARE(boxes, QList<Shown>{errorReport(message)});
    QVERIFY(open);
    QCOMPARE(ReadProfiles(), Alpha);
    // The refusal must come before anything is written: no file may have appeared beside
    // profiles.dat.
    QCOMPARE(QDir(u"PROFILES"_s).entryList(QDir::Files), QStringList{u"profiles.dat"_s});
    QCOMPARE(panel1(), u"Profile: [none]"_s);
}

// Deleting fills the gap with the last record and shortens the file: Alpha, beta, Gamma becomes
// Gamma, beta, and the stray bytes go too. The list follows the file's order, and the edit is
// emptied.
void TestProfilesForm::deleteMovesLastRecord()
{
    QVERIFY(WriteProfiles(Alpha + Beta + Gamma + Stray));
    // The profile shown in the status bar may go; the status bar stays.
    App->profile() = {"Alpha", "irc.alpha.example", 6667, "abot", "#alpha"};
    App->mainForm()->ShowProfile("Alpha");
    QString after;
    QVERIFY(run([&] {
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, itemCenter(0));
        click("DeleteButton");
        after = dialogView();
        click("CancelButton");
    }));
    QCOMPARE(after, expectedDialog(true, {u"Gamma"_s, u"beta"_s}, {}, false));
    QCOMPARE(ReadProfiles(), Gamma + Beta);
    QCOMPARE(panel1(), u"Profile: Alpha"_s);
    QCOMPARE(App->profile(), (TProfile{"Alpha", "irc.alpha.example", 6667, "abot", "#alpha"}));
}

// Deleting the only record removes the file instead of leaving it empty, so the dialog looks as it
// does in noFile().
void TestProfilesForm::deleteOnlyRecordRemovesFile()
{
    QVERIFY(WriteProfiles(Beta));
    QString after;
    QVERIFY(run([&] {
        typeName(u"beta"_s);
        click("DeleteButton");
        after = dialogView();
        click("CancelButton");
    }));
    QCOMPARE(after, expectedDialog(false, {u"none"_s}, {}, false));
    QVERIFY(!QFile::exists(ProfilePath(u"profiles.dat"_s)));
}

void TestProfilesForm::deleteNotFound()
{
    QVERIFY(WriteProfiles(Alpha + Beta));
    QList<Shown> boxes;
    QString after;
    QVERIFY(run([&] {
        typeName(u"Alpha "_s); // names match whole, spaces included
        click("DeleteButton");
        boxes = MessageBox::TakeShown();
        after = dialogView();
        click("CancelButton");
    }));
    QCOMPARE(boxes, QList<Shown>{NoSuchProfile});
    // The name that failed stays in the edit, ready to be corrected, and the buttons stay enabled.
    QCOMPARE(after, expectedDialog(true, {u"Alpha"_s, u"beta"_s}, u"Alpha "_s, true));
    QCOMPARE(ReadProfiles(), Alpha + Beta);
}

void TestProfilesForm::deleteRemovesThePassword()
{
    // The program's own keyring entries, in the test's private keyring.
    QVERIFY2(qgetenv("TERVALON_TEST_SESSION") == "keyring", "run this through tests/support/with-session-bus keyring");
    PasswordStore keyring;
    // Turns a keyring call that answers later into one that waits: it runs the event loop until
    // the answer is there, and counts 20 seconds without one as Failed.
    const auto call = [](const std::function<void(PasswordStore::Done)> &operation) {
        std::optional<PasswordResult> answer;
        operation([&](const PasswordResult &result) { answer = result; });
        return QTest::qWaitFor([&] { return answer.has_value(); }, 20'000) ? answer->status : PasswordResult::Failed;
    };
    QCOMPARE(call([&](auto done) { keyring.write("Alpha", "alpha secret", done); }), PasswordResult::Ok);
    // The second password shows that deleting one profile leaves the others' passwords alone.
    QCOMPARE(call([&](auto done) { keyring.write("beta", "beta secret", done); }), PasswordResult::Ok);
    QVERIFY(WriteProfiles(Alpha + Beta));
    QVERIFY(run([&] {
        typeName(u"ALPHA"_s); // found without regard to case, and so is its password
        click("DeleteButton");
        click("CancelButton");
    }));
    QCOMPARE(ReadProfiles(), Beta);
    // The dialog doesn't wait for the keyring, so the password may still be there at first. The
    // read is repeated until it gives NotFound. It asks for "Alpha", the stored spelling, though
    // "ALPHA" was typed.
    QTRY_COMPARE_WITH_TIMEOUT(call([&](auto done) { keyring.read("Alpha", done); }), PasswordResult::NotFound, 20'000);
    QCOMPARE(call([&](auto done) { keyring.read("beta", done); }), PasswordResult::Ok);
}

void TestProfilesForm::deleteRemovesTheAutostartEntry()
{
    QVERIFY2(qEnvironmentVariableIsSet("TERVALON_TEST_SESSION"), "run this through tests/support/with-session-bus");
    QVERIFY(QDir().mkpath(AutostartDir()));
    // The entries are made with the program's own path and content functions, so they lie where
    // the deletion looks for them.
    for (const QByteArray name : {QByteArray("Alpha"), QByteArray("beta")})
        QVERIFY(WriteBytes(AutostartFile(name), AutostartEntry(u"/usr/bin/tervalon-launch"_s, name)));
    QVERIFY(WriteProfiles(Alpha + Beta));
    QVERIFY(run([&] {
        typeName(u"ALPHA"_s);
        click("DeleteButton");
        click("CancelButton");
    }));
    QCOMPARE(ReadProfiles(), Beta);
    QVERIFY(!QFile::exists(AutostartFile("Alpha")));
    QVERIFY(QFile::exists(AutostartFile("beta")));
    // The program was right to leave this entry, so the test removes it itself, lest a later test
    // find it.
    QVERIFY(QFile::remove(AutostartFile("beta")));
}

void TestProfilesForm::fileErrorKeepsDialogOpen()
{
    // A profile file that cannot be opened (here: a directory in its place, which
    // stops root as well) fails listing and loading with the platform's text.
    QVERIFY(QDir().mkpath(ProfilePath(u"profiles.dat"_s)));
    // Runs a storage call and returns the box its error should lead to. A call that doesn't throw
    // gives an empty Shown, which the check on both texts below turns into a failure.
    const auto failure = [](const std::function<void()> &operation) {
        try {
            operation();
        } catch (const AppError &e) {
            return errorReport(e.message());
        }
        return Shown{};
    };
    // A store with a profile of its own, so that trying the calls here doesn't touch the one in
    // App.
    TProfile scratch;
    ProfileStore store(scratch);
    const Shown listing = failure([&store] { store.LoadProfileList(); });
    const Shown loading = failure([&store] { store.LoadProfile("Alpha"); });
    QVERIFY(!listing.text.isEmpty() && !loading.text.isEmpty());

    QList<Shown> boxes;
    QString shown;
    bool open = false;
    // Listing fails while the dialog opens, before the steps run, and Load fails on the click.
    // TakeShown() therefore returns two boxes, the listing's first.
    QVERIFY(run([&] {
        shown = dialogView();
        typeName(u"Alpha"_s);
        click("LoadButton");
        boxes = MessageBox::TakeShown();
        open = App->profilesForm()->isVisible();
        click("CancelButton");
    }));
    QCOMPARE(boxes, (QList<Shown>{listing, loading}));
    QVERIFY(open);
    // After a failed listing the list is empty but enabled, unlike the disabled "none" of a
    // missing file.
    QCOMPARE(shown, expectedDialog(true, {}, {}, false));
    QCOMPARE(panel1(), u"Profile: [none]"_s);
    QCOMPARE(App->profile(), TProfile());
}

// Supplies main() with a QApplication and runs the private slots in the order of their
// declaration. The moc file is included below because the Q_OBJECT class is declared in this
// source file and not in a header.
QTEST_MAIN(TestProfilesForm)
#include "tst_profilesform.moc"
