// SPDX-License-Identifier: GPL-3.0-or-later
#include "DialogSupport.h"

#include "storage/ConnectionSettings.h"
#include "ui/ErrorReport.h"
#include "ui/MessageBox.h"
#include "ui/OwnersForm_Unit.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <memory>

// The owners dialog: it shows the accounts stored beside the profile, Apply
// writes what was typed (one a line, spaces and empty lines left out) and
// keeps the rest of the file; a list the file cannot keep is refused with a
// box and nothing is written; Cancel writes nothing.
class TestOwnersForm : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void layoutAndTabOrder();
    void apply_data();
    void apply();
    void cancelChangesNothing();

private:
    // Looks the control up in the current form on each call, so it may be used just between init()
    // and the reset of m_form in cleanup().
    template <typename T>
    T *child(const char *name) const
    {
        return Control<T>(m_form.get(), QLatin1String(name));
    }
    QString iniPath() const { return ProfileDir() + QStringLiteral("home.ini"); }

    std::unique_ptr<ScratchDir> m_dir;
    // The name "home" ties three things together: the form gets this profile, iniPath() names
    // home.ini, and apply() reads back with LoadConnectionSettings("home"). Change it in all three
    // places or the checks look at another file.
    TProfile m_profile{"home", "irc.example", 6667, "bot", "#c"};
    std::unique_ptr<TOwnersForm> m_form;
};

void TestOwnersForm::initTestCase()
{
    QVERIFY(LoadTahoma());
}

void TestOwnersForm::init()
{
    // Qt Test calls init() and cleanup() around each data row, so a row of apply() starts without
    // the home.ini that an earlier row wrote.
    m_dir = std::make_unique<ScratchDir>(ScratchDir::WithProfileDir);
    QVERIFY(m_dir->isValid());
    MessageBox::ResetForTest();
    // The form is made before a test writes home.ini. Stored accounts can therefore reach the memo
    // only if the form reads the file when it is opened.
    m_form = std::make_unique<TOwnersForm>(m_profile);
}

void TestOwnersForm::cleanup()
{
    // The form goes first, so a box raised during its destruction is still recorded for the
    // comparison below, and its directory outlives it.
    m_form.reset();
    QCOMPARE(MessageBox::TakeShown(), QList<MessageBox::Shown>());
    m_dir.reset();
}

void TestOwnersForm::layoutAndTabOrder()
{
    QCOMPARE(m_form->windowTitle(), QStringLiteral("Owners"));
    QCOMPARE(m_form->size(), QSize(360, 236));
    QCOMPARE(child<QLabel>("OwnersLabel")->buddy(), child<QPlainTextEdit>("OwnersMemo"));
    QList<QWidget *> visited;
    // A QVERIFY that fails in here leaves just the lambda. visited then stays empty, and the
    // comparison after the loop fails as well.
    RunModal(m_form.get(), [&] {
        QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
        visited = TabChain(QApplication::focusWidget());
    });
    // The chain starts at the widget that has the focus on opening, so this also requires the memo
    // to have it. Cancel comes before Apply.
    QCOMPARE(visited, (QList<QWidget *>{child<QPlainTextEdit>("OwnersMemo"), child<QPushButton>("CancelButton"),
                                        child<QPushButton>("ApplyButton")}));
}

void TestOwnersForm::apply_data()
{
    QTest::addColumn<QByteArray>("stored"); // the file before
    QTest::addColumn<QString>("shown"); // what the memo showed of it
    QTest::addColumn<QString>("typed"); // after Ctrl+A
    // The rows mark a refusal with the single entry "(refused)", since an empty list is a valid
    // outcome: the emptied memo expects it.
    QTest::addColumn<QByteArrayList>("owners"); // null list: refused
    QTest::addColumn<QString>("box");

    // apply() recognises rows that begin with this section and checks for them that the channel
    // #keep survived the saving of the owners.
    const QByteArray channels = "[Channels]\nMore=#keep\n";
    // The typed text splits into four lines: a name, "  ops-team ", and two empty ones. Two
    // accounts must remain, the second without its spaces.
    QTest::newRow("none stored, two typed") << channels << QString() << QStringLiteral("Hanna\n  ops-team \n\n")
                                            << QByteArrayList{"Hanna", "ops-team"} << QString();
    QTest::newRow("shown and emptied") << channels + "[Owners]\nAccounts=Hanna, Otto\n" << QStringLiteral("Hanna\nOtto")
                                       << QString() << QByteArrayList{} << QString();
    // A null QByteArray for stored makes apply() write no file, so the dialog also has to cope
    // with a profile that has no settings file yet.
    QTest::newRow("beyond ASCII, as UTF-8") << QByteArray() << QString() << QStringLiteral("J\u00fcrgen")
                                            << QByteArrayList{"J\xc3\xbcrgen"} << QString();
    QTest::newRow("a space in a name: refused")
        << channels << QString() << QStringLiteral("Hanna\nbad name") << QByteArrayList{"(refused)"}
        << QStringLiteral("The owner account \"bad name\" must be UTF-8 and cannot hold a space, a comma or a control "
                          "character or be longer than 64 characters.");
    // The loop runs up to and including OwnersMax, which gives one name too many: with the limit
    // of 20, owner0 to owner20 are 21 names.
    QTest::newRow("too many: refused")
        << channels << QString() << [] {
               QStringList names;
               for (int i = 0; i <= ConnectionSettings::OwnersMax; ++i)
                   names += QStringLiteral("owner%1").arg(i);
               return names.join(u'\n');
           }() << QByteArrayList{"(refused)"}
        << QStringLiteral("At most 20 owner accounts.");
}

void TestOwnersForm::apply()
{
    QFETCH(QByteArray, stored);
    QFETCH(QString, shown);
    QFETCH(QString, typed);
    QFETCH(QByteArrayList, owners);
    QFETCH(QString, box);
    if (!stored.isNull())
        QVERIFY(WriteBytes(iniPath(), stored));
    // Read back from the disk after the optional write, so a refusal can be checked against the
    // whole file, byte for byte.
    const QByteArray before = ReadBytes(iniPath());
    QSignalSpy applied(m_form.get(), &TOwnersForm::SettingsApplied);
    QString seen;
    const int result = RunModal(m_form.get(), [&] {
        QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
        seen = child<QPlainTextEdit>("OwnersMemo")->toPlainText();
        QCOMPARE(QApplication::focusWidget(), child<QPlainTextEdit>("OwnersMemo"));
        // The keys go to whatever has the focus, not to the memo by name. Selecting and deleting
        // first makes the typed text replace the stored accounts.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Delete);
        for (const QString &line : typed.split(u'\n')) {
            // Keys for ASCII; what a keyboard layout or an input method gives beyond it, as text.
            if (line.toLatin1() == line.toUtf8())
                QTest::keyClicks(QApplication::focusWidget(), line);
            else
                child<QPlainTextEdit>("OwnersMemo")->insertPlainText(line);
            // Return follows the last line too, so the memo ends in an empty line, and an empty
            // typed text still leaves one line break.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        }
        QTest::mouseClick(child<QPushButton>("ApplyButton"), Qt::LeftButton);
    });
    QCOMPARE(seen, shown);
    // A refusal has four marks: the dialog stays open, one box appears, no signal is sent and the
    // file keeps its bytes. Taking the box texts also empties the record that cleanup() checks.
    if (owners == QByteArrayList{"(refused)"}) {
        QCOMPARE(result, StillOpen);
        QCOMPARE(TakeBoxTexts(), QStringList{ApplicationTitle() + QStringLiteral(" | ") + box});
        QCOMPARE(applied.count(), 0);
        QCOMPARE(ReadBytes(iniPath()), before);
        return;
    }
    QCOMPARE(result, int(QDialog::Accepted));
    QCOMPARE(applied.count(), 1);
    // The saved file is judged through the loader, so the test fixes what is read back and not how
    // the file is laid out.
    const ConnectionSettings settings = LoadConnectionSettings("home");
    QCOMPARE(settings.Owners, owners);
    if (stored.startsWith("[Channels]"))
        QCOMPARE(settings.Channels, (QList<ChannelEntry>{{"#keep", {}}}));
}

void TestOwnersForm::cancelChangesNothing()
{
    const QByteArray stored("[Owners]\nAccounts=Hanna\n");
    QVERIFY(WriteBytes(iniPath(), stored));
    QSignalSpy applied(m_form.get(), &TOwnersForm::SettingsApplied);
    const int result = RunModal(m_form.get(), [&] {
        // Makes a real unsaved edit, a line break and a second account, so that Cancel has
        // something to throw away.
        QTest::keyClick(child<QPlainTextEdit>("OwnersMemo"), Qt::Key_Return);
        QTest::keyClicks(child<QPlainTextEdit>("OwnersMemo"), QStringLiteral("Otto"));
        QTest::mouseClick(child<QPushButton>("CancelButton"), Qt::LeftButton);
    });
    QCOMPARE(result, int(QDialog::Rejected));
    QCOMPARE(applied.count(), 0);
    QCOMPARE(ReadBytes(iniPath()), stored);
}

QTEST_MAIN(TestOwnersForm)
#include "tst_ownersform.moc"
