// SPDX-License-Identifier: GPL-3.0-or-later
#include "DialogSupport.h"

#include "storage/Autostart.h"
#include "storage/ConnectionSettings.h"
#include "storage/PasswordStore.h"
#include "storage/ProfileFile.h"
#include "tests/support/FilesHolding.h"
#include "tests/support/TestCa.h"
#include "ui/ConnectionForm_Unit.h"
#include "ui/ErrorReport.h"
#include "ui/MessageBox.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <memory>

// The connection settings dialog driven with keys and clicks: it shows what is
// stored beside the profile (the defaults when nothing sound is), Apply writes
// the file and says so, Cancel and a refused nickname change nothing. The
// login's password goes to the keyring and nowhere else.
//
// Run through tests/support/with-session-bus: a private keyring, or (for
// noKeyring) none at all.
class TestConnectionForm : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls the private slots itself, by name: initTestCase once for the whole run, then
    // init and cleanup around each test function, and again around each data row. A row therefore
    // starts with a new folder, store and form, even within one test.
    void initTestCase();
    void init();
    void cleanup();

    // The tests run in the order declared here. A slot whose name ends in _data is not a test: it
    // fills the table whose rows are then handed to the test of the same name. The keyring is
    // shared by the tests of a session, so a later test may find an entry that an earlier one
    // left.
    void layoutAndTabOrder();
    void showsStored_data();
    void showsStored();
    void applyWritesTheFile();
    void logAndAutostartBoxes();
    void cancelChangesNothing();
    void refusedNickKeepsDialogOpen();
    void loginFieldsFollowTheMechanism_data();
    void loginFieldsFollowTheMechanism();
    void plainPasswordGoesToTheKeyringOnly_data();
    void plainPasswordGoesToTheKeyringOnly();
    void accountAndPasswordAreUtf8();
    void externalShowsTheFingerprint();
    void externalRefusesAnotherCertificatesKey();
    void pinRoundTrip_data();
    void pinRoundTrip();
    void badPinRefused_data();
    void badPinRefused();
    void lastSeenCertificateIsPinned();
    void seenCertificateOfAnotherServer_data();
    void seenCertificateOfAnotherServer();
    void noKeyring();
    void serverPasswordGoesToTheKeyringOnly();
    void serverPasswordBeyondLatin1Refused();

private:
    // Looks the control up anew at each call. That matters because init replaces the form for each
    // test and row, so a pointer kept from one test would point into a form that is gone.
    template <typename T>
    T *child(const char *name) const
    {
        return Control<T>(m_form.get(), QLatin1String(name));
    }
    // The file name is appended with no separator, so ProfileDir has to end in one. "home" is also
    // the name in m_profile and the one passed to LoadConnectionSettings, the keyring and
    // AutostartFile; they have to change together.
    QString iniPath() const { return ProfileDir() + QStringLiteral("home.ini"); }
    // "alt | pace | reconnect" as the dialog shows them.
    QString shown() const;
    // The focus chain from the nickname field, once round.
    QList<QWidget *> tabRound();
    // What the keyring holds for the profile; the status when it holds nothing.
    PasswordResult stored(PasswordStore::Entry entry = PasswordStore::Entry::Account);
    // Tells the two kinds of session apart. Tests that store or expect a password skip when this
    // is false and noKeyring skips when it is true, so one run never covers them all: the program
    // has to be run once in each session.
    bool keyringSession() const { return qgetenv("TERVALON_TEST_SESSION") == "keyring"; }
    void typeExternal(const QString &certificateFile, const QString &keyFile);

    // Members are destroyed in reverse order of declaration, so the form goes first, then the
    // store and the profile it was built on, and the folder last. Keep the form below the things
    // it uses.
    std::unique_ptr<ScratchDir> m_dir;
    TProfile m_profile{"home", "ircs://irc.example", 6697, "bot", "#c"};
    std::unique_ptr<PasswordStore> m_passwords;
    std::unique_ptr<TConnectionForm> m_form;
};

// Reads the three controls as they are now, so it is called from inside RunModal while the dialog
// is open. A ticked box comes out as 1 and an unticked one as 0: nickname Tv2 with pacing off and
// reconnecting on gives "Tv2 | 0 | 1".
QString TestConnectionForm::shown() const
{
    return QStringLiteral("%1 | %2 | %3")
        .arg(child<QLineEdit>("AltNickEdit")->text())
        .arg(child<QCheckBox>("PaceCheckBox")->isChecked())
        .arg(child<QCheckBox>("ReconnectCheckBox")->isChecked());
}

// Presses Tab until a widget comes up a second time and returns the widgets in the order visited.
// The repeated widget is appended too, so a closed round begins and ends with the nickname field,
// and the expected lists name it twice.
QList<QWidget *> TestConnectionForm::tabRound()
{
    QList<QWidget *> visited;
    // The steps run while the dialog is open. A QVERIFY or QCOMPARE that fails inside such a
    // lambda returns from the lambda only: the failure is recorded, but the test function around
    // it goes on to its next line.
    RunModal(m_form.get(), [&] {
        // QApplication::focusWidget gives null while no window of the program is active, so the
        // walk has to wait for activation before it asks for the first widget.
        QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
        QWidget *focus = QApplication::focusWidget();
        // The limit ends the walk if the focus never returns. The longest round expected here,
        // with EXTERNAL chosen, has 18 different widgets, so 20 steps are enough; more tab stops
        // in the dialog may need a higher limit.
        for (int i = 0; i < 20 && focus && !visited.contains(focus); ++i) {
            visited.append(focus);
            QTest::keyClick(focus, Qt::Key_Tab);
            focus = QApplication::focusWidget();
        }
        visited.append(focus);
    });
    return visited;
}

// Turns the keyring's callback into a plain return value by running the event loop until the
// answer is in. The entry chosen decides whether the account's or the server's password is read,
// always for the profile "home".
PasswordResult TestConnectionForm::stored(PasswordStore::Entry entry)
{
    PasswordResult answer;
    bool answered = false;
    m_passwords->read("home", [&](const PasswordResult &result) {
        answer = result;
        answered = true;
    }, entry);
    // The wait is in milliseconds, so 20 seconds at most. Without an answer the error text says
    // so, and the caller's comparison of status or password is then made against a result that the
    // keyring never filled in.
    if (!QTest::qWaitFor([&] { return answered; }, 20'000))
        answer.error = QStringLiteral("no answer from the keyring");
    return answer;
}

// When a check fails here, Qt Test runs none of the test functions. The environment variable only
// has to be set at this point; its value is looked at later, by keyringSession.
void TestConnectionForm::initTestCase()
{
    QVERIFY(LoadTahoma());
    // Never the user's own keyring.
    QVERIFY2(qEnvironmentVariableIsSet("TERVALON_TEST_SESSION"), "run this through tests/support/with-session-bus");
}

// Builds the surroundings from the bottom up: folder, profile, store, then the form, which is
// given the last two. A failed check here makes Qt Test skip the test function that was about to
// run.
void TestConnectionForm::init()
{
    m_dir = std::make_unique<ScratchDir>(ScratchDir::WithProfileDir);
    QVERIFY(m_dir->isValid());
    MessageBox::ResetForTest();
    m_profile = TProfile{"home", "ircs://irc.example", 6697, "bot", "#c"}; // as a test that changed it found it
    m_passwords = std::make_unique<PasswordStore>(QStringLiteral("Tervalon test"));
    // The form works on m_profile itself and not on a snapshot: loginFieldsFollowTheMechanism
    // changes the server after this line and expects the dialog to take notice. That is also why
    // the profile has to outlive the form.
    m_form = std::make_unique<TConnectionForm>(m_profile, *m_passwords);
}

// Takes things down in the opposite order to init, the form before the store it holds on to. Tests
// that expect a message box collect it with TakeBoxTexts beforehand, which leaves the list empty
// for the check here.
void TestConnectionForm::cleanup()
{
    m_form.reset();
    m_passwords.reset();
    QCOMPARE(MessageBox::TakeShown(), QList<MessageBox::Shown>()); // no box a test did not expect
    m_dir.reset();
}

void TestConnectionForm::layoutAndTabOrder()
{
    QCOMPARE(m_form->windowTitle(), QStringLiteral("Connection"));
    // The size follows from the geometries below, with 8 pixels between the parts. Downwards: 386
    // + 124 + 8 = 518 for the server group, 518 + 126 + 8 = 652 for the buttons, 652 + 25 + 8 =
    // 685. Across: 8 + 484 + 8 = 500, and the Apply button ends at 417 + 75 = 492. Moving one
    // group means changing the numbers after it.
    QCOMPARE(m_form->size(), QSize(500, 685));
    QCOMPARE(child<QLabel>("AltNickLabel")->text(), QStringLiteral("Alternative nickname:"));
    QCOMPARE(child<QLineEdit>("AltNickEdit")->geometry(), QRect(120, 8, 177, 21));
    // The same limit of 20 characters is named in the box that refusedNickKeepsDialogOpen expects,
    // so the two have to stay in step.
    QCOMPARE(child<QLineEdit>("AltNickEdit")->maxLength(), 20);
    // Below the login's group the server certificate's, then the server
    // password's, then the buttons.
    QCOMPARE(Control(m_form.get(), QStringLiteral("PinGroupBox"))->geometry(), QRect(8, 386, 484, 124));
    QCOMPARE(child<QGroupBox>("ServerGroupBox")->geometry(), QRect(8, 518, 484, 126));
    QCOMPARE(child<QPushButton>("CancelButton")->geometry(), QRect(8, 652, 75, 25));
    QCOMPARE(child<QPushButton>("ApplyButton")->geometry(), QRect(417, 652, 75, 25));
    QCOMPARE(child<QLineEdit>("ServerPasswordEdit")->echoMode(), QLineEdit::Password);
    // The order of the four rows matters to the other tests, which choose by pressing Down from
    // the first: 0 is no login, 1 PLAIN, 2 EXTERNAL and 3 SCRAM-SHA-256. A row inserted in between
    // would make them pick the wrong mechanism.
    QCOMPARE(child<QComboBox>("MechanismComboBox")->count(), 4);
    QCOMPARE(child<QComboBox>("MechanismComboBox")->itemText(3), QStringLiteral("SASL SCRAM-SHA-256: account and password"));
    // Read-only is not the same as disabled: the two fingerprint fields still take the focus, so
    // their text can be selected and copied, and they appear in the tab rounds below.
    QVERIFY(child<QLineEdit>("SeenEdit")->isReadOnly());
    QVERIFY(!child<QLineEdit>("PinEdit")->isReadOnly());
    QCOMPARE(child<QLineEdit>("PasswordEdit")->echoMode(), QLineEdit::Password);
    QVERIFY(child<QLineEdit>("FingerprintEdit")->isReadOnly());
    // Focus starts in the nickname field; Tab goes round once, over the
    // login's fields only when a mechanism is chosen (the others are off).
    QCOMPARE(tabRound(), (QList<QWidget *>{child<QLineEdit>("AltNickEdit"), child<QCheckBox>("PaceCheckBox"),
                                           child<QCheckBox>("ReconnectCheckBox"), child<QCheckBox>("KeepLogCheckBox"),
                                           child<QCheckBox>("AutostartCheckBox"), child<QComboBox>("MechanismComboBox"),
                                           child<QLineEdit>("PinEdit"), child<QLineEdit>("SeenEdit"),
                                           child<QCheckBox>("ServerPasswordCheckBox"),
                                           child<QPushButton>("CancelButton"), child<QPushButton>("ApplyButton"),
                                           child<QLineEdit>("AltNickEdit")}));
    // The same form object is shown again after the file has changed. This works because the
    // dialog takes its values from the file each time it is shown, not once in its constructor.
    QVERIFY(WriteBytes(iniPath(), "[Login]\nMechanism=EXTERNAL\n"));
    // With EXTERNAL the password field is off and so not in the round, while the certificate and
    // key fields are. The button that pins the certificate last seen is in none of the three
    // rounds, since no seen certificate is set in this test.
    QCOMPARE(tabRound(),
             (QList<QWidget *>{child<QLineEdit>("AltNickEdit"), child<QCheckBox>("PaceCheckBox"),
                               child<QCheckBox>("ReconnectCheckBox"), child<QCheckBox>("KeepLogCheckBox"),
                                           child<QCheckBox>("AutostartCheckBox"), child<QComboBox>("MechanismComboBox"),
                               child<QLineEdit>("AccountEdit"), child<QLineEdit>("CertificateEdit"),
                               child<QPushButton>("CertificateButton"), child<QLineEdit>("KeyEdit"),
                               child<QPushButton>("KeyButton"), child<QLineEdit>("FingerprintEdit"),
                               child<QCheckBox>("RequireCheckBox"), child<QLineEdit>("PinEdit"),
                               child<QLineEdit>("SeenEdit"), child<QCheckBox>("ServerPasswordCheckBox"),
                               child<QPushButton>("CancelButton"), child<QPushButton>("ApplyButton"),
                               child<QLineEdit>("AltNickEdit")}));
    // With a server password, its field and the permission for plain TCP join the round.
    QVERIFY(WriteBytes(iniPath(), "[Connection]\nUseServerPassword=true\n"));
    // The file written just before has no Login section, so the mechanism is back to none and the
    // login fields have left the round again. The extra parentheses keep the commas inside the
    // braces from being taken as separators of macro arguments.
    QCOMPARE(tabRound(), (QList<QWidget *>{child<QLineEdit>("AltNickEdit"), child<QCheckBox>("PaceCheckBox"),
                                           child<QCheckBox>("ReconnectCheckBox"), child<QCheckBox>("KeepLogCheckBox"),
                                           child<QCheckBox>("AutostartCheckBox"), child<QComboBox>("MechanismComboBox"),
                                           child<QLineEdit>("PinEdit"), child<QLineEdit>("SeenEdit"),
                                           child<QCheckBox>("ServerPasswordCheckBox"),
                                           child<QLineEdit>("ServerPasswordEdit"), child<QCheckBox>("OverPlainCheckBox"),
                                           child<QPushButton>("CancelButton"), child<QPushButton>("ApplyButton"),
                                           child<QLineEdit>("AltNickEdit")}));
}

void TestConnectionForm::showsStored_data()
{
    QTest::addColumn<QByteArray>("content"); // null: no file
    QTest::addColumn<QString>("expected");
    // The expected text starts with a space because the nickname is empty: nothing, then " | 1 |
    // 1" for two boxes that are ticked by default. The damaged row expects the same text, so a
    // file that cannot be read has to look like one that is not there.
    QTest::newRow("no file: defaults") << QByteArray() << QStringLiteral(" | 1 | 1");
    QTest::newRow("stored") << QByteArray("[Connection]\nAlternativeNick=Tv2\nPaceOutput=false\nReconnect=true\n")
                            << QStringLiteral("Tv2 | 0 | 1");
    QTest::newRow("damaged: defaults") << QByteArray("\xFF\xFE[[[\n\x01=\x02") << QStringLiteral(" | 1 | 1");
}

void TestConnectionForm::showsStored()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, expected);
    // Asks for null and not for empty: a row with an empty but non-null array would still write a
    // file, of zero bytes, which is a different case from having no file.
    if (!content.isNull())
        QVERIFY(WriteBytes(iniPath(), content));
    QString seen;
    // StillOpen is what RunModal returns when the steps have ended and none of them closed the
    // dialog. Comparing it here shows that the dialog opened and stayed open while its controls
    // were read.
    QCOMPARE(RunModal(m_form.get(), [&] { seen = shown(); }), StillOpen);
    QCOMPARE(seen, expected);
}

// "Keep a log file" lives in the .ini; "Start with my desktop session" is the
// autostart entry itself: ticked writes it, unticked removes it.
void TestConnectionForm::logAndAutostartBoxes()
{
    // The launcher is a real file with the execute bit set, inside the current folder. The form is
    // told its path before it is shown, and the same path has to turn up in the autostart entry
    // compared further down.
    const QString launcher = QDir::currentPath() + QStringLiteral("/bin/tervalon-launch");
    QVERIFY(QDir().mkpath(QDir::currentPath() + QStringLiteral("/bin")));
    QVERIFY(WriteBytes(launcher, "#!/bin/sh\n"));
    QVERIFY(QFile::setPermissions(launcher, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    m_form->setLauncher(launcher);
    const QString entry = AutostartFile("home");
    // The path is checked before the file is removed, so the remove can only reach a file in the
    // autostart folder under XDG_CONFIG_HOME. Keep the two lines in this order.
    QVERIFY2(entry.startsWith(qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/autostart/")), qPrintable(entry));
    QFile::remove(entry);

    // Both flags start as the opposite of what is expected, so the test fails if the steps never
    // run. The second run needs no reset: it begins with true and false and expects false and
    // true.
    bool keepLogShown = false;
    bool autostartShown = true;
    QCOMPARE(RunModal(m_form.get(), [&] {
                 keepLogShown = child<QCheckBox>("KeepLogCheckBox")->isChecked();
                 autostartShown = child<QCheckBox>("AutostartCheckBox")->isChecked();
                 // Without a point QTest clicks the middle of the widget, but a check box reacts
                 // only over its indicator and its text. On a box much wider than its text the
                 // middle may miss both, so the click goes to the indicator at the left edge.
                 QTest::mouseClick(child<QCheckBox>("KeepLogCheckBox"), Qt::LeftButton, {}, QPoint(6, 8));
                 QTest::mouseClick(child<QCheckBox>("AutostartCheckBox"), Qt::LeftButton, {}, QPoint(6, 8));
                 QTest::mouseClick(child<QPushButton>("ApplyButton"), Qt::LeftButton);
             }),
             int(QDialog::Accepted));
    QVERIFY(keepLogShown); // on by default
    QVERIFY(!autostartShown);
    QCOMPARE(LoadConnectionSettings("home").KeepLog, false);
    QFile file(entry);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), AutostartEntry(launcher, "home"));
    file.close();

    // The second run shows that both choices survived the first and then unticks only the
    // autostart box. The log box is left alone and has to show the unticked state that was saved
    // before.
    QCOMPARE(RunModal(m_form.get(), [&] {
                 keepLogShown = child<QCheckBox>("KeepLogCheckBox")->isChecked();
                 autostartShown = child<QCheckBox>("AutostartCheckBox")->isChecked();
                 QTest::mouseClick(child<QCheckBox>("AutostartCheckBox"), Qt::LeftButton, {}, QPoint(6, 8));
                 QTest::mouseClick(child<QPushButton>("ApplyButton"), Qt::LeftButton);
             }),
             int(QDialog::Accepted));
    QVERIFY(!keepLogShown);
    QVERIFY(autostartShown);
    QVERIFY(!QFile::exists(entry));
}

// Changes the settings in three ways, by typing, by mouse and by keyboard, so that each kind of
// input is shown to reach the file. Both boxes start ticked, since there is no file yet, and one
// toggle each turns them off.
void TestConnectionForm::applyWritesTheFile()
{
    QSignalSpy applied(m_form.get(), &TConnectionForm::SettingsApplied);
    const int result = RunModal(m_form.get(), [&] {
        QTest::keyClicks(child<QLineEdit>("AltNickEdit"), QStringLiteral("TvBot_2"));
        QTest::mouseClick(child<QCheckBox>("PaceCheckBox"), Qt::LeftButton);
        // Tab moves the focus only in an active window, so this wait has to come before the key
        // press and the focus check that follows.
        QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
        QTest::keyClick(child<QCheckBox>("PaceCheckBox"), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), child<QCheckBox>("ReconnectCheckBox"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space); // the reconnect box, by keyboard
        QTest::mouseClick(child<QPushButton>("ApplyButton"), Qt::LeftButton);
    });
    QCOMPARE(result, int(QDialog::Accepted));
    QCOMPARE(applied.count(), 1);
    // The three values are the nickname, pacing and reconnecting; the other fields keep their
    // defaults, so a change to any of those would fail the comparison too. The outer parentheses
    // protect the commas from the macro.
    QCOMPARE(LoadConnectionSettings("home"), (ConnectionSettings{"TvBot_2", false, false}));

    // Shown again as stored.
    QString seen;
    RunModal(m_form.get(), [&] { seen = shown(); });
    QCOMPARE(seen, QStringLiteral("TvBot_2 | 0 | 0"));
}

void TestConnectionForm::cancelChangesNothing()
{
    const QByteArray stored("[Connection]\nAlternativeNick=keep\nPaceOutput=true\nReconnect=true\n");
    QVERIFY(WriteBytes(iniPath(), stored));
    const int result = RunModal(m_form.get(), [&] {
        QTest::keyClicks(child<QLineEdit>("AltNickEdit"), QStringLiteral("more"));
        QTest::mouseClick(child<QCheckBox>("PaceCheckBox"), Qt::LeftButton);
        QTest::keyClick(m_form.get(), Qt::Key_Escape); // closes nothing
        QTest::mouseClick(child<QPushButton>("CancelButton"), Qt::LeftButton);
    });
    QCOMPARE(result, int(QDialog::Rejected));
    // Compares the raw bytes and not the loaded settings, so even a rewrite with the same values
    // in another layout or order would be noticed.
    QCOMPARE(ReadBytes(iniPath()), stored);
}

void TestConnectionForm::refusedNickKeepsDialogOpen()
{
    QSignalSpy applied(m_form.get(), &TConnectionForm::SettingsApplied);
    const int result = RunModal(m_form.get(), [&] {
        // "two words" has 9 characters and no leading colon, so the space is the only one of the
        // reasons listed in the message that applies.
        QTest::keyClicks(child<QLineEdit>("AltNickEdit"), QStringLiteral("two words"));
        QTest::mouseClick(child<QPushButton>("ApplyButton"), Qt::LeftButton);
    });
    QCOMPARE(result, StillOpen);
    QCOMPARE(TakeBoxTexts(), QStringList{ApplicationTitle() + QStringLiteral(" | The alternative nickname cannot hold "
                                                                             "a space or a line end, start with \":\" "
                                                                             "or be longer than 20 characters.")});
    QCOMPARE(applied.count(), 0);
    // init gives each test a new profile folder and this test writes nothing into it, so a file
    // found here could only come from the Apply that was refused.
    QVERIFY(!QFile::exists(iniPath()));
}

// Each row gives the number of Down presses and the controls that have to be on afterwards. PLAIN
// and SCRAM share a list because both need an account and a password; EXTERNAL replaces the
// password with the certificate and key controls.
void TestConnectionForm::loginFieldsFollowTheMechanism_data()
{
    QTest::addColumn<int>("downPresses"); // in the mechanism box, from None
    QTest::addColumn<QStringList>("enabled");
    const QStringList login{QStringLiteral("AccountEdit"), QStringLiteral("RequireCheckBox")};
    const QStringList external{QStringLiteral("CertificateEdit"), QStringLiteral("CertificateButton"),
                               QStringLiteral("KeyEdit"), QStringLiteral("KeyButton"),
                               QStringLiteral("FingerprintEdit")};
    QTest::newRow("none") << 0 << QStringList();
    QTest::newRow("plain") << 1 << login + QStringList{QStringLiteral("PasswordEdit")};
    QTest::newRow("external") << 2 << login + external;
    QTest::newRow("scram") << 3 << login + QStringList{QStringLiteral("PasswordEdit")};
}

void TestConnectionForm::loginFieldsFollowTheMechanism()
{
    QFETCH(int, downPresses);
    QFETCH(QStringList, enabled);
    // Without a keyring the password field is off and the note speaks of the keyring instead of
    // TLS, as noKeyring checks, so the expectations of this test hold only in the keyring session.
    if (!keyringSession())
        QSKIP("needs the keyring session");
    const QStringList fields{QStringLiteral("AccountEdit"),     QStringLiteral("PasswordEdit"),
                             QStringLiteral("CertificateEdit"), QStringLiteral("CertificateButton"),
                             QStringLiteral("KeyEdit"),         QStringLiteral("KeyButton"),
                             QStringLiteral("FingerprintEdit"), QStringLiteral("RequireCheckBox")};
    QStringList seen;
    QString note;
    // Set after the form was built and before it is shown. The next init puts the profile back, so
    // the change does not reach the following row or test.
    m_profile.Server = "irc.example"; // no TLS: the dialog says what the login needs
    RunModal(m_form.get(), [&] {
        auto *box = child<QComboBox>("MechanismComboBox");
        box->setFocus();
        for (int i = 0; i < downPresses; ++i)
            QTest::keyClick(box, Qt::Key_Down);
        for (const QString &name : fields)
            if (Control(m_form.get(), name)->isEnabled())
                seen += name;
        note = child<QLabel>("NoteLabel")->text();
    });
    // The controls are collected in the order of the field list, while the expected names start
    // with the two that the mechanisms share. Sorting both lists makes the comparison one of
    // content and not of order.
    seen.sort();
    enabled.sort();
    QCOMPARE(seen, enabled);
    QCOMPARE(note, downPresses == 0 ? QString()
                                    : QStringLiteral("The login is sent only over TLS: begin the server with \"ircs://\"."));
}

// The rows skip EXTERNAL, which takes no password. The number of presses and the mechanism have to
// match the order of the combo box: 1 leads to PLAIN and 3 to SCRAM-SHA-256.
void TestConnectionForm::plainPasswordGoesToTheKeyringOnly_data()
{
    QTest::addColumn<int>("downPresses"); // in the mechanism box, from None
    QTest::addColumn<LoginMechanism>("mechanism");
    QTest::newRow("PLAIN") << 1 << LoginMechanism::Plain;
    QTest::newRow("SCRAM-SHA-256") << 3 << LoginMechanism::ScramSha256;
}

// PLAIN or SCRAM: the password typed goes to the keyring and nowhere else.
void TestConnectionForm::plainPasswordGoesToTheKeyringOnly()
{
    QFETCH(int, downPresses);
    QFETCH(LoginMechanism, mechanism);
    if (!keyringSession())
        QSKIP("needs the keyring session");
    const QString password = QStringLiteral("s3cret pass:word");
    QSignalSpy applied(m_form.get(), &TConnectionForm::SettingsApplied);
    const int result = RunModal(m_form.get(), [&] {
        auto *box = child<QComboBox>("MechanismComboBox");
        box->setFocus();
        for (int i = 0; i < downPresses; ++i)
            QTest::keyClick(box, Qt::Key_Down);
        QTest::keyClicks(child<QLineEdit>("AccountEdit"), QStringLiteral("tvbot"));
        QTest::keyClicks(child<QLineEdit>("PasswordEdit"), password);
        QTest::mouseClick(child<QCheckBox>("RequireCheckBox"), Qt::LeftButton);
        QTest::mouseClick(child<QPushButton>("ApplyButton"), Qt::LeftButton);
        // The keyring answers later; the dialog closes then.
        QVERIFY(QTest::qWaitFor([&] { return !m_form->isVisible(); }, 20'000));
    });
    QCOMPARE(result, int(QDialog::Accepted));
    QCOMPARE(applied.count(), 1);
    // Starts from the defaults and changes only what the steps changed. Comparing whole structures
    // therefore also shows that Apply left the remaining settings alone.
    ConnectionSettings expected;
    expected.Mechanism = mechanism;
    expected.Account = "tvbot";
    expected.RequireLogin = true;
    QCOMPARE(LoadConnectionSettings("home"), expected);
    const PasswordResult kept = stored();
    QCOMPARE(kept.status, PasswordResult::Ok);
    QCOMPARE(kept.password, password.toUtf8());
    // Nowhere in the clear: not beside the profile, not in HOME (the keyring's own file is encrypted).
    QCOMPARE(FilesHolding(QDir::currentPath(), password.toUtf8()), QStringList());
    QCOMPARE(FilesHolding(QDir::homePath(), password.toUtf8()), QStringList());

    // Shown again: the field stays empty and says the password is kept.
    QString placeholder;
    QString typed;
    RunModal(m_form.get(), [&] {
        // The placeholder is set only when the keyring has answered, some time after the dialog is
        // shown, so reading it at once could still give an empty text.
        QVERIFY(QTest::qWaitFor([&] { return !child<QLineEdit>("PasswordEdit")->placeholderText().isEmpty(); }, 20'000));
        placeholder = child<QLineEdit>("PasswordEdit")->placeholderText();
        typed = child<QLineEdit>("PasswordEdit")->text();
    });
    QCOMPARE(placeholder, QStringLiteral("kept in the keyring; type to replace it"));
    QCOMPARE(typed, QString());
}

namespace {
// Keys typed one by one, each giving its character, as a keyboard layout with
// them does (QTest::keyClicks takes Latin-1 only).
void TypeText(QWidget *widget, const QString &text)
{
    // Sends one key event for each UTF-16 unit, with no real key code but with the character as
    // its text, which is what a line edit inserts. The characters used here, the euro sign
    // included, take one unit each.
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
}
} // namespace

// SASL PLAIN carries UTF-8 (RFC 4616): an account and a password beyond
// Latin-1 are kept in UTF-8, the account in the file and the password in the
// keyring, and the account is shown again as typed.
void TestConnectionForm::accountAndPasswordAreUtf8()
{
    if (!keyringSession())
        QSKIP("needs the keyring session");
    // The texts mix characters inside Latin-1 (é, ß, ä) with the euro sign, which is outside it. A
    // conversion through Latin-1 would therefore lose the euro sign and store é as one byte where
    // UTF-8 has two.
    const QString account = QStringLiteral(u"Tervé€ß");
    const QString password = QStringLiteral(u"pässé€ß5");
    const int result = RunModal(m_form.get(), [&] {
        auto *box = child<QComboBox>("MechanismComboBox");
        box->setFocus();
        QTest::keyClick(box, Qt::Key_Down); // PLAIN
        TypeText(child<QLineEdit>("AccountEdit"), account);
        TypeText(child<QLineEdit>("PasswordEdit"), password);
        QTest::mouseClick(child<QPushButton>("ApplyButton"), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return !m_form->isVisible(); }, 20'000));
    });
    QCOMPARE(result, int(QDialog::Accepted));
    // Seven characters become eleven bytes: four for "Terv", then C3 A9 for é, E2 82 AC for € and
    // C3 9F for ß.
    QCOMPARE(LoadConnectionSettings("home").Account, QByteArray("Terv\xC3\xA9\xE2\x82\xAC\xC3\x9F"));
    const PasswordResult kept = stored();
    QCOMPARE(kept.status, PasswordResult::Ok);
    // The literal is split before the 5 because a hex escape takes every hex digit that follows
    // it: written in one piece, \x9F5 would be read as a single escape that is too large for a
    // char.
    QCOMPARE(kept.password, QByteArray("p\xC3\xA4ss\xC3\xA9\xE2\x82\xAC\xC3\x9F" "5"));

    QString shownAccount;
    RunModal(m_form.get(), [&] { shownAccount = child<QLineEdit>("AccountEdit")->text(); });
    QCOMPARE(shownAccount, account);
}

// EXTERNAL picked with the keys, as a user does, and the two files typed in.
void TestConnectionForm::typeExternal(const QString &certificateFile, const QString &keyFile)
{
    // Has to be called while the dialog is open and the mechanism is still none, because it counts
    // two Down presses from the first row. It does not press Apply, so the caller can look at the
    // fields first.
    auto *box = child<QComboBox>("MechanismComboBox");
    box->setFocus();
    QTest::keyClick(box, Qt::Key_Down);
    QTest::keyClick(box, Qt::Key_Down); // EXTERNAL
    QTest::keyClicks(child<QLineEdit>("CertificateEdit"), certificateFile);
    QTest::keyClicks(child<QLineEdit>("KeyEdit"), keyFile);
}

void TestConnectionForm::externalShowsTheFingerprint()
{
    if (!keyringSession())
        QSKIP("needs the keyring session");
    TestCa ca(QStringLiteral("Tervalon dialog test CA"));
    QVERIFY2(ca.create() && ca.issueClient(QStringLiteral("bot"), QStringLiteral("tvbot")), qPrintable(ca.errorString()));
    QString fingerprint;
    const int result = RunModal(m_form.get(), [&] {
        typeExternal(ca.certFile(QStringLiteral("bot")), ca.keyFile(QStringLiteral("bot")));
        // Read before Apply is pressed, so the fingerprint has to appear as soon as the two paths
        // are typed, not only after saving.
        fingerprint = child<QLineEdit>("FingerprintEdit")->text();
        QTest::mouseClick(child<QPushButton>("ApplyButton"), Qt::LeftButton);
    });
    QCOMPARE(result, int(QDialog::Accepted));
    // The expected value is computed from the certificate itself. A SHA-256 digest has 32 bytes
    // and toHex writes two lower-case digits for each, which gives the 64 characters checked next.
    QCOMPARE(fingerprint,
             QString::fromLatin1(ca.certificate(QStringLiteral("bot")).digest(QCryptographicHash::Sha256).toHex()));
    QCOMPARE(fingerprint.size(), 64);
    const ConnectionSettings settings = LoadConnectionSettings("home");
    QCOMPARE(settings.Mechanism, LoginMechanism::External);
    QCOMPARE(settings.CertificateFile, ca.certFile(QStringLiteral("bot")));
    QCOMPARE(settings.KeyFile, ca.keyFile(QStringLiteral("bot")));
    // Only the paths are kept: the key is not copied anywhere.
    QFile key(ca.keyFile(QStringLiteral("bot")));
    QVERIFY(key.open(QIODevice::ReadOnly));
    // Searches for the whole content of the key file. The key file itself would match, so this
    // holds only while TestCa keeps its files outside the current folder.
    QCOMPARE(FilesHolding(QDir::currentPath(), key.readAll()), QStringList());
}

// The key of another certificate is refused at Apply, not found later as a
// refused handshake; the dialog stays open and nothing is written.
void TestConnectionForm::externalRefusesAnotherCertificatesKey()
{
    // Both certificates come from the same CA, so each file is sound in itself and only the
    // pairing is wrong. Nothing is sent to the keyring, which is why this test needs no skip and
    // runs in either session.
    TestCa ca(QStringLiteral("Tervalon dialog test CA"));
    QVERIFY2(ca.create() && ca.issueClient(QStringLiteral("bot"), QStringLiteral("tvbot"))
                 && ca.issueClient(QStringLiteral("other"), QStringLiteral("other")),
             qPrintable(ca.errorString()));
    QSignalSpy applied(m_form.get(), &TConnectionForm::SettingsApplied);
    const int result = RunModal(m_form.get(), [&] {
        typeExternal(ca.certFile(QStringLiteral("bot")), ca.keyFile(QStringLiteral("other")));
        QTest::mouseClick(child<QPushButton>("ApplyButton"), Qt::LeftButton);
    });
    QCOMPARE(result, StillOpen);
    // The message names the key file first and the certificate second. The call to arg belongs to
    // the literal alone, since a member call binds tighter than the plus that adds the title.
    QCOMPARE(TakeBoxTexts(), QStringList{ApplicationTitle() + QStringLiteral(" | The key file %1 is not the key of the "
                                                                             "certificate in %2.")
                                                                  .arg(ca.keyFile(QStringLiteral("other")),
                                                                       ca.certFile(QStringLiteral("bot")))});
    QCOMPARE(applied.count(), 0);
    QVERIFY(!QFile::exists(iniPath()));
}

// The counterpart of the keyring tests. The settings are written to the file beforehand because
// the password field is off here and a PLAIN login could not be filled in completely by hand.
void TestConnectionForm::noKeyring()
{
    if (keyringSession())
        QSKIP("needs a session without a keyring");
    QVERIFY(WriteBytes(iniPath(), "[Login]\nMechanism=PLAIN\nAccount=tvbot\n"));
    QString note;
    bool passwordEnabled = true;
    const int result = RunModal(m_form.get(), [&] {
        // The lack of a keyring is not known at once, so the steps wait until the note has a text.
        // Before that the state of the password field would say nothing.
        QVERIFY(QTest::qWaitFor([&] { return !child<QLabel>("NoteLabel")->text().isEmpty(); }, 10'000));
        note = child<QLabel>("NoteLabel")->text();
        passwordEnabled = child<QLineEdit>("PasswordEdit")->isEnabled();
        QTest::mouseClick(child<QPushButton>("ApplyButton"), Qt::LeftButton);
    });
    QCOMPARE(note, PasswordStore::noKeyringText());
    QVERIFY(!passwordEnabled);
    // The rest of the settings are saved as ever.
    QCOMPARE(result, int(QDialog::Accepted));
    QCOMPARE(LoadConnectionSettings("home").Account, QByteArray("tvbot"));
}

// The server password goes to the keyring's entry of its own, never to a
// file; the box and the permission for plain TCP go to the settings file,
// with the risk said beside the permission.
void TestConnectionForm::serverPasswordGoesToTheKeyringOnly()
{
    if (!keyringSession())
        QSKIP("needs the keyring session");
    const QString password = QStringLiteral("tvbot/local: s3rver pass");
    QString risk;
    bool editWasOff = false;
    const int result = RunModal(m_form.get(), [&] {
        // Read before the box is ticked: the password field and the permission both have to be off
        // until a server password is wanted.
        editWasOff = !child<QLineEdit>("ServerPasswordEdit")->isEnabled() && !child<QCheckBox>("OverPlainCheckBox")->isEnabled();
        QTest::mouseClick(child<QCheckBox>("ServerPasswordCheckBox"), Qt::LeftButton);
        QTest::keyClicks(child<QLineEdit>("ServerPasswordEdit"), password);
        QTest::mouseClick(child<QCheckBox>("OverPlainCheckBox"), Qt::LeftButton);
        risk = child<QLabel>("OverPlainNoteLabel")->text();
        QTest::mouseClick(child<QPushButton>("ApplyButton"), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return !m_form->isVisible(); }, 20'000));
    });
    QCOMPARE(result, int(QDialog::Accepted));
    QVERIFY(editWasOff);
    QCOMPARE(risk, QStringLiteral("Without TLS the password crosses the network unencrypted: anyone on the way can "
                                  "read it and use it. Allow it only for a server on this machine or on a network "
                                  "you trust."));
    ConnectionSettings expected;
    expected.UseServerPassword = true;
    expected.PasswordOverPlain = true;
    // The two fields are compared singly before the whole structure, so a failure names the field;
    // the last comparison then shows that nothing else changed.
    const ConnectionSettings saved = LoadConnectionSettings("home");
    QCOMPARE(saved.UseServerPassword, true);
    QCOMPARE(saved.PasswordOverPlain, true);
    QCOMPARE(saved, expected);
    const PasswordResult kept = stored(PasswordStore::Entry::Server);
    QCOMPARE(kept.status, PasswordResult::Ok);
    // The server password is kept in Latin-1, one byte a character, unlike the account's password,
    // which is kept in UTF-8. This one is plain ASCII, so the bytes searched for in the files
    // below are the same in both encodings.
    QCOMPARE(kept.password, password.toLatin1());
    // The account's entry is another (earlier tests may have left one there).
    QVERIFY(stored().password != kept.password);
    QCOMPARE(FilesHolding(QDir::currentPath(), password.toLatin1()), QStringList());
    QCOMPARE(FilesHolding(QDir::homePath(), password.toLatin1()), QStringList());

    QString placeholder;
    RunModal(m_form.get(), [&] {
        QVERIFY(QTest::qWaitFor([&] { return !child<QLineEdit>("ServerPasswordEdit")->placeholderText().isEmpty(); }, 20'000));
        placeholder = child<QLineEdit>("ServerPasswordEdit")->placeholderText();
    });
    QCOMPARE(placeholder, QStringLiteral("kept in the keyring; type to replace it"));

    // Unticked: the password is no longer kept.
    const int unticked = RunModal(m_form.get(), [&] {
        // Waiting for the placeholder makes sure that the keyring's answer has arrived before the
        // box is unticked, so the dialog knows of the password it is asked to give up.
        QVERIFY(QTest::qWaitFor([&] { return !child<QLineEdit>("ServerPasswordEdit")->placeholderText().isEmpty(); }, 20'000));
        QTest::mouseClick(child<QCheckBox>("ServerPasswordCheckBox"), Qt::LeftButton);
        QTest::mouseClick(child<QPushButton>("ApplyButton"), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return !m_form->isVisible(); }, 20'000));
    });
    QCOMPARE(unticked, int(QDialog::Accepted));
    QCOMPARE(LoadConnectionSettings("home").UseServerPassword, false);
    // The status has to be NotFound and not just an empty password: unticking removes the entry
    // from the keyring.
    QCOMPARE(stored(PasswordStore::Entry::Server).status, PasswordResult::NotFound);
}

// IRC texts are one byte a character: a password the PASS line cannot carry
// as typed is refused before anything is saved.
void TestConnectionForm::serverPasswordBeyondLatin1Refused()
{
    const int result = RunModal(m_form.get(), [&] {
        QTest::mouseClick(child<QCheckBox>("ServerPasswordCheckBox"), Qt::LeftButton);
        // The euro sign is U+20AC, and Latin-1 ends at U+00FF. TypeText is needed because
        // keyClicks could not type it. The refusal comes before the keyring is used, so the test
        // runs in either session.
        TypeText(child<QLineEdit>("ServerPasswordEdit"), QStringLiteral(u"pass€"));
        QTest::mouseClick(child<QPushButton>("ApplyButton"), Qt::LeftButton);
    });
    QCOMPARE(result, StillOpen);
    QCOMPARE(TakeBoxTexts(), QStringList{ApplicationTitle()
                                         + QStringLiteral(" | The server password holds a character outside Latin-1.")});
    QVERIFY(!QFile::exists(iniPath()));
}

namespace {
// Written in the form in which a pin is kept, 64 lower-case hex digits without colons, so the
// tests can compare it directly with the field and with the stored setting.
const QString Pin = QStringLiteral("9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08");

// The pin field reached by its label's mnemonic (Alt+N), as a user does,
// and typed into.
void TypePin(QWidget *form, const QString &text)
{
    // The checks in this helper return from the helper only. When the focus check fails nothing is
    // typed, but the caller's steps go on.
    auto *edit = Control<QLineEdit>(form, QStringLiteral("PinEdit"));
    QTest::keyClick(form, Qt::Key_N, Qt::AltModifier);
    QCOMPARE(QApplication::focusWidget(), edit);
    // Selects and deletes what is there, so the text replaces a stored pin instead of being added
    // to it. The delete is needed by itself too: for an empty text no keys are typed, and the
    // field still has to end up empty.
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
}

// On from the pin with Tab to Apply (the last of the round), and Space on it.
void ApplyByKeys(QWidget *form)
{
    // From the pin field it takes four presses when no certificate has been seen: the fingerprint
    // seen, the server password box, Cancel and Apply. The limit of 12 leaves room for more and
    // still ends the loop if Apply is never reached.
    auto *apply = Control<QPushButton>(form, QStringLiteral("ApplyButton"));
    for (int i = 0; i < 12 && QApplication::focusWidget() != apply; ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), apply);
    QTest::keyClick(apply, Qt::Key_Space);
}
} // namespace

void TestConnectionForm::pinRoundTrip_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QByteArray>("kept");
    QByteArray colons;
    // Takes two digits at a time and puts a colon before each pair but the first, so "9f86"
    // becomes "9F:86". The whole pin gives 64 digits and 31 colons, 95 characters, which the field
    // has to accept in full.
    for (int i = 0; i < Pin.size(); i += 2)
        colons += (i ? ":" : "") + Pin.mid(i, 2).toUpper().toLatin1();
    QTest::newRow("digits") << Pin << Pin.toLatin1();
    QTest::newRow("upper case with colons") << QString::fromLatin1(colons) << Pin.toLatin1();
    QTest::newRow("cleared") << QString() << QByteArray();
}

// Typed with the keys, applied, kept as 64 lower-case digits and shown so.
void TestConnectionForm::pinRoundTrip()
{
    QFETCH(QString, typed);
    QFETCH(QByteArray, kept);
    // A different pin is stored first. Without it the "cleared" row would prove nothing, because a
    // pin that was never set is empty as well.
    QVERIFY(WriteBytes(iniPath(), "[Connection]\nCertificatePin=" + QByteArray(64, 'e') + "\n"));
    QString shownBefore;
    const int result = RunModal(m_form.get(), [&] {
        QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
        shownBefore = child<QLineEdit>("PinEdit")->text();
        TypePin(m_form.get(), typed);
        ApplyByKeys(m_form.get());
    });
    QCOMPARE(shownBefore, QString(64, u'e'));
    QCOMPARE(result, int(QDialog::Accepted));
    QCOMPARE(LoadConnectionSettings("home").CertificatePin, kept);
    QString shownAfter;
    RunModal(m_form.get(), [&] { shownAfter = child<QLineEdit>("PinEdit")->text(); });
    QCOMPARE(shownAfter, QString::fromLatin1(kept));
}

// Each row breaks one rule: 63 digits; 64 characters of which the last is no hex digit; 40 digits,
// the length of a SHA-1 digest; and 64 digits with a colon after the third, as in "9f8:6d0", which
// splits a pair.
void TestConnectionForm::badPinRefused_data()
{
    QTest::addColumn<QString>("typed");
    QTest::newRow("one digit short") << Pin.chopped(1);
    QTest::newRow("not hex") << Pin.chopped(1) + u'g';
    QTest::newRow("SHA-1 length") << Pin.left(40);
    QTest::newRow("colons misplaced") << Pin.left(3) + u':' + Pin.mid(3);
}

// A fingerprint that is none gets a clear box; the dialog stays open and no
// file is written, the autostart entry included.
void TestConnectionForm::badPinRefused()
{
    QFETCH(QString, typed);
    QSignalSpy applied(m_form.get(), &TConnectionForm::SettingsApplied);
    const int result = RunModal(m_form.get(), [&] {
        QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
        // A valid nickname and a ticked autostart box go along with the bad pin. If Apply saved
        // them before it checked the pin, the settings file or the autostart entry would exist at
        // the end.
        QTest::keyClicks(child<QLineEdit>("AltNickEdit"), QStringLiteral("Tv2"));
        QTest::mouseClick(child<QCheckBox>("AutostartCheckBox"), Qt::LeftButton, {}, QPoint(6, 8));
        TypePin(m_form.get(), typed);
        ApplyByKeys(m_form.get());
    });
    QCOMPARE(result, StillOpen);
    QCOMPARE(TakeBoxTexts(), QStringList{ApplicationTitle() + QStringLiteral(" | \"%1\" is no SHA-256 fingerprint of a "
                                                                             "certificate: it has 64 hex digits, with or "
                                                                             "without colons between the pairs.")
                                                                  .arg(typed)});
    QCOMPARE(applied.count(), 0);
    QVERIFY(!QFile::exists(iniPath()));
    QVERIFY(!QFile::exists(AutostartFile("home")));
}

// The fingerprint the server showed at the last connection is there to be
// pinned: the button takes it into the pin, Apply keeps it.
void TestConnectionForm::lastSeenCertificateIsPinned()
{
    // The form is given a function and not a value, so it can ask for the certificate when it
    // needs it. Host and port match the profile; otherwise nothing would be offered, as the next
    // test shows.
    m_form->setSeenCertificate([] { return TConnectionForm::SeenCertificate{QStringLiteral("irc.example"), 6697, Pin.toLatin1()}; });
    QString seen;
    QString pinBefore;
    const int result = RunModal(m_form.get(), [&] {
        QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
        seen = child<QLineEdit>("SeenEdit")->text();
        pinBefore = child<QLineEdit>("PinEdit")->text();
        // From the pin (Alt+N) Tab goes to the fingerprint seen, then the
        // button; Space presses it.
        QTest::keyClick(m_form.get(), Qt::Key_N, Qt::AltModifier);
        QCOMPARE(QApplication::focusWidget(), child<QLineEdit>("PinEdit"));
        // Two presses: the first leads to the fingerprint seen, the second to the button, which is
        // part of the round here because there is a certificate to offer.
        for (int i = 0; i < 2; ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), child<QPushButton>("PinSeenButton"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        // The button only fills the field. The pin is stored by Apply, and the field was empty
        // before the button was pressed, so a certificate that was merely seen is not pinned by
        // itself.
        QCOMPARE(child<QLineEdit>("PinEdit")->text(), Pin);
        QTest::mouseClick(child<QPushButton>("ApplyButton"), Qt::LeftButton);
    });
    QCOMPARE(result, int(QDialog::Accepted));
    QCOMPARE(seen, Pin);
    QCOMPARE(pinBefore, QString());
    QCOMPARE(LoadConnectionSettings("home").CertificatePin, Pin.toLatin1());
}

void TestConnectionForm::seenCertificateOfAnotherServer_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<bool>("offered");
    QTest::newRow("this server") << QStringLiteral("irc.example") << 6697 << true;
    QTest::newRow("this server, other case") << QStringLiteral("IRC.Example") << 6697 << true;
    QTest::newRow("another port") << QStringLiteral("irc.example") << 6667 << false;
    QTest::newRow("another host") << QStringLiteral("irc.other.example") << 6697 << false;
}

// A certificate another server showed is not offered for this profile's pin.
void TestConnectionForm::seenCertificateOfAnotherServer()
{
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(bool, offered);
    // The port column is an int, and a narrowing conversion inside braces is an error in C++, so
    // it is converted explicitly. The ports used in the rows fit into 16 bits.
    m_form->setSeenCertificate([&] { return TConnectionForm::SeenCertificate{host, quint16(port), Pin.toLatin1()}; });
    QString seen;
    bool button = false;
    RunModal(m_form.get(), [&] {
        seen = child<QLineEdit>("SeenEdit")->text();
        button = child<QPushButton>("PinSeenButton")->isEnabled();
    });
    // For another server the field stays empty and the button is off, so its fingerprint can be
    // neither read here nor taken over by mistake.
    QCOMPARE(seen, offered ? Pin : QString());
    QCOMPARE(button, offered);
}

QTEST_MAIN(TestConnectionForm)
#include "tst_connectionform.moc"
