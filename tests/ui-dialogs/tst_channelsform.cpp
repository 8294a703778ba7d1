// SPDX-License-Identifier: GPL-3.0-or-later
#include "DialogSupport.h"

#include "storage/ConnectionSettings.h"
#include "ui/ChannelsForm_Unit.h"
#include "ui/ErrorReport.h"
#include "ui/MessageBox.h"

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>

#include <memory>

// The channels and guard dialog driven with keys: it shows what is stored
// beside the profile (the defaults where nothing sound is), Apply writes the
// channels, the guard's numbers and the ignore list and keeps the rest of the
// file, Cancel and a refused channel change nothing.
class TestChannelsForm : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs initTestCase once, and init and cleanup around each test function and each of
    // its data rows, so no row sees another's files or form.
    void initTestCase();
    void init();
    void cleanup();

    void layoutAndTabOrder();
    void showsStored_data();
    void showsStored();
    void roundTripByKeys();
    void cancelChangesNothing();
    void refusedChannelKeepsDialogOpen();

private:
    template <typename T>
    T *child(const char *name) const
    {
        return Control<T>(m_form.get(), QLatin1String(name));
    }
    // The file carries the profile's name, so "home" here, in m_profile and in the
    // LoadConnectionSettings call must change together.
    QString iniPath() const { return ProfileDir() + QStringLiteral("home.ini"); }
    // "channels | numbers | masks", each memo's lines joined by "/".
    QString shown() const;

    // Members are destroyed in reverse order, so the form goes before the profile and the
    // directory it works on, even when cleanup stopped early.
    std::unique_ptr<ScratchDir> m_dir;
    TProfile m_profile{"home", "irc.example", 6667, "bot", "#c"};
    std::unique_ptr<TChannelsForm> m_form;
};

// Puts the whole dialog into one string, so a single comparison covers all fields. The numbers
// come as flood commands, flood seconds, ignore seconds and repeat seconds: an untouched dialog
// gives " | 12 60 300 10 | ".
QString TestChannelsForm::shown() const
{
    return QStringLiteral("%1 | %2 %3 %4 %5 | %6")
        .arg(child<QPlainTextEdit>("ChannelsMemo")->toPlainText().replace(u'\n', u'/'))
        .arg(child<QSpinBox>("FloodCommandsEdit")->value())
        .arg(child<QSpinBox>("FloodSecondsEdit")->value())
        .arg(child<QSpinBox>("IgnoreSecondsEdit")->value())
        .arg(child<QSpinBox>("RepeatSecondsEdit")->value())
        .arg(child<QPlainTextEdit>("MasksMemo")->toPlainText().replace(u'\n', u'/'));
}

void TestChannelsForm::initTestCase()
{
    // The sizes and positions checked below belong to this font. If it fails to load, Qt Test runs
    // none of the test functions.
    QVERIFY(LoadTahoma());
}

void TestChannelsForm::init()
{
    // The directory comes first because the form and the tests work in it. The form is built while
    // no settings file exists, and tests write theirs afterwards, so they rely on the form reading
    // the file when it is shown, not when it is constructed.
    m_dir = std::make_unique<ScratchDir>(ScratchDir::WithProfileDir);
    QVERIFY(m_dir->isValid());
    MessageBox::ResetForTest();
    m_form = std::make_unique<TChannelsForm>(m_profile);
}

void TestChannelsForm::cleanup()
{
    m_form.reset();
    // A box that a test did not take itself is still recorded here and fails it, so an unexpected
    // message cannot go unnoticed.
    QCOMPARE(MessageBox::TakeShown(), QList<MessageBox::Shown>());
    m_dir.reset();
}

void TestChannelsForm::layoutAndTabOrder()
{
    QCOMPARE(m_form->windowTitle(), QStringLiteral("Channels"));
    QCOMPARE(m_form->size(), QSize(420, 452));
    QCOMPARE(m_form->font().pixelSize(), 11);
    // Both buttons keep 8 pixels to the edges: Cancel starts at 8, Apply ends at 337 + 75 = 412 of
    // 420, and both end at 419 + 25 = 444 of 452.
    QCOMPARE(child<QPushButton>("CancelButton")->geometry(), QRect(8, 419, 75, 25));
    QCOMPARE(child<QPushButton>("ApplyButton")->geometry(), QRect(337, 419, 75, 25));
    // Compared with the storage's own constant, so the field's limit and the storage's cannot
    // drift apart.
    QCOMPARE(child<QSpinBox>("FloodCommandsEdit")->maximum(), ConnectionSettings::GuardNumberMax);
    // Each label's mnemonic leads to its field.
    QCOMPARE(child<QLabel>("ChannelsLabel")->buddy(), child<QPlainTextEdit>("ChannelsMemo"));
    QCOMPARE(child<QLabel>("MasksLabel")->buddy(), child<QPlainTextEdit>("MasksMemo"));
    QList<QWidget *> visited;
    RunModal(m_form.get(), [&] {
        // The application has a focus widget only while one of its windows is active, and TabChain
        // starts from it. A failure here leaves just the lambda; visited then stays empty and the
        // comparison below fails as well.
        QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
        visited = TabChain(QApplication::focusWidget());
    });
    QCOMPARE(visited, (QList<QWidget *>{child<QPlainTextEdit>("ChannelsMemo"), child<QSpinBox>("FloodCommandsEdit"),
                                        child<QSpinBox>("FloodSecondsEdit"), child<QSpinBox>("IgnoreSecondsEdit"),
                                        child<QSpinBox>("RepeatSecondsEdit"), child<QPlainTextEdit>("MasksMemo"),
                                        child<QPushButton>("CancelButton"), child<QPushButton>("ApplyButton")}));
}

void TestChannelsForm::showsStored_data()
{
    QTest::addColumn<QByteArray>("content"); // null: no file
    QTest::addColumn<QString>("expected");
    // No file gives empty memos and the four default numbers: 12 commands in 60 seconds, 300
    // seconds ignored, 10 seconds for a repeat.
    QTest::newRow("no file: defaults") << QByteArray() << QStringLiteral(" | 12 60 300 10 | ");
    // None of the numbers is at its default, and FloodSeconds=0 must show as 0 instead of falling
    // back to 60. The comma lists turn into one line an entry, with a channel's key kept behind
    // it.
    QTest::newRow("stored")
        << QByteArray("[Channels]\nMore=#a, #b key\n[Guard]\nFloodCommands=3\nFloodSeconds=0\nIgnoreSeconds=9\n"
                      "RepeatSeconds=1\nIgnoreMasks=*!*@x, y\n")
        << QStringLiteral("#a/#b key | 3 0 9 1 | *!*@x/y");
    // The unreadable lines and the negative number must both end at the defaults: FloodCommands=-4
    // shows 12, neither -4 nor a clamped value.
    QTest::newRow("damaged: defaults") << QByteArray("\xFF\xFE[[[\n\x01=\x02\n[Guard]\nFloodCommands=-4\n")
                                       << QStringLiteral(" | 12 60 300 10 | ");
}

void TestChannelsForm::showsStored()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, expected);
    // A null array means that no file is written at all, which is a different case from an empty
    // file.
    if (!content.isNull())
        QVERIFY(WriteBytes(iniPath(), content));
    QString seen;
    // The driver does nothing to close the dialog, so RunModal has to report StillOpen; a dialog
    // that closed by itself would fail here.
    QCOMPARE(RunModal(m_form.get(), [&] { seen = shown(); }), StillOpen);
    QCOMPARE(seen, expected);
}

// Typed and tabbed through as a user would; Apply by Space on its button.
void TestChannelsForm::roundTripByKeys()
{
    // What the connection dialog keeps in the same file stays.
    QVERIFY(WriteBytes(iniPath(), "[Connection]\nAlternativeNick=Tv2\nPaceOutput=false\n"));
    QSignalSpy applied(m_form.get(), &TChannelsForm::SettingsApplied);
    const int result = RunModal(m_form.get(), [&] {
        QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
        QCOMPARE(QApplication::focusWidget(), child<QPlainTextEdit>("ChannelsMemo"));
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("#one"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        // Spaces before, between and after the words must not reach the file: this line is stored
        // as "#club" with the key "s3cret".
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("  #club   s3cret "));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return); // an empty line is no channel
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("&local"));
        // The flood rule's numbers: each field's text typed over.
        for (const QString &number : {QStringLiteral("5"), QStringLiteral("30"), QStringLiteral("600"),
                                      QStringLiteral("0")}) {
            // Tab has to leave the memo rather than type a tab into it. The four rounds then fill
            // flood commands, flood seconds, ignore seconds and repeat seconds in this order.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            // Selecting the old text makes the typing replace it; otherwise 12 and a typed 5 would
            // join into another number.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(QApplication::focusWidget(), number);
        }
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), child<QPlainTextEdit>("MasksMemo"));
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("*!*@spam.example"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("[tv]?!~x@*"));
        // Two steps, because Cancel lies between the masks and Apply in the Tab order.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), child<QPushButton>("ApplyButton"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    });
    QCOMPARE(result, int(QDialog::Accepted));
    QCOMPARE(applied.count(), 1);
    // Read back through the program's own loader, so the test depends on the values stored and not
    // on how the file is laid out.
    const ConnectionSettings settings = LoadConnectionSettings("home");
    QCOMPARE(settings.Channels, (QList<ChannelEntry>{{"#one", ""}, {"#club", "s3cret"}, {"&local", ""}}));
    QCOMPARE((QList<int>{settings.Guard.floodCommands, settings.Guard.floodSeconds, settings.Guard.ignoreSeconds, settings.Guard.repeatSeconds}),
             (QList<int>{5, 30, 600, 0}));
    QCOMPARE(settings.Guard.masks, (QByteArrayList{"*!*@spam.example", "[tv]?!~x@*"}));
    // These two were in the file before and have no field in this dialog; losing them would mean
    // Apply rewrote the file from its own fields alone.
    QCOMPARE(settings.AltNick, QByteArray("Tv2"));
    QCOMPARE(settings.PaceOutput, false);

    // Shown again as stored.
    QString seen;
    // The same form object is shown a second time and must show the tidied values, without the
    // typed empty line and extra spaces.
    RunModal(m_form.get(), [&] { seen = shown(); });
    QCOMPARE(seen, QStringLiteral("#one/#club s3cret/&local | 5 30 600 0 | *!*@spam.example/[tv]?!~x@*"));
}

void TestChannelsForm::cancelChangesNothing()
{
    const QByteArray stored("[Channels]\nMore=#keep\n");
    QVERIFY(WriteBytes(iniPath(), stored));
    QSignalSpy applied(m_form.get(), &TChannelsForm::SettingsApplied);
    const int result = RunModal(m_form.get(), [&] {
        // Leaves an unsaved edit in the memo, so Cancel has something to throw away.
        QTest::keyClicks(child<QPlainTextEdit>("ChannelsMemo"), QStringLiteral("#more"));
        QTest::keyClick(m_form.get(), Qt::Key_Escape); // closes nothing
        QTest::mouseClick(child<QPushButton>("CancelButton"), Qt::LeftButton);
    });
    QCOMPARE(result, int(QDialog::Rejected));
    QCOMPARE(applied.count(), 0);
    // Comparing bytes also catches a rewrite that would keep the values but change the file's
    // layout.
    QCOMPARE(ReadBytes(iniPath()), stored);
}

void TestChannelsForm::refusedChannelKeepsDialogOpen()
{
    QSignalSpy applied(m_form.get(), &TChannelsForm::SettingsApplied);
    const int result = RunModal(m_form.get(), [&] {
        // A sound channel comes before the refused one, to show that Apply saves all lines or
        // none.
        QTest::keyClicks(child<QPlainTextEdit>("ChannelsMemo"), QStringLiteral("#ok"));
        QTest::keyClick(child<QPlainTextEdit>("ChannelsMemo"), Qt::Key_Return);
        QTest::keyClicks(child<QPlainTextEdit>("ChannelsMemo"), QStringLiteral("nohash"));
        QTest::mouseClick(child<QPushButton>("ApplyButton"), Qt::LeftButton);
    });
    QCOMPARE(result, StillOpen);
    // Taking the box here also empties the record, which cleanup expects to find empty.
    QCOMPARE(TakeBoxTexts(), QStringList{ApplicationTitle() + QStringLiteral(" | \"nohash\" is no channel name: it "
                                                                             "begins with #, &, + or ! and holds no "
                                                                             "space or comma, at most 50 characters.")});
    QCOMPARE(applied.count(), 0);
    // No settings file existed before, so its absence shows that not even "#ok" was written.
    QVERIFY(!QFile::exists(iniPath()));
}

QTEST_MAIN(TestChannelsForm)
#include "tst_channelsform.moc"
