// SPDX-License-Identifier: GPL-3.0-or-later
#include "DialogSupport.h"

#include "storage/CommandFile.h"
#include "storage/ProfileFile.h"
#include "ui/CommandsForm_Unit.h"
#include "ui/ErrorReport.h"
#include "ui/InfoPreview.h"
#include "ui/MemoLines.h"
#include "ui/MessageBox.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <memory>

// The commands dialog's steps against a command file written byte by byte:
// list order, show, add, apply, delete, the "!info" preview and refusals,
// "Command not found." and the refresh after it, and file errors.
class TestCommandsForm : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void layout();
    void listOnShow();
    void clickShows_data();
    void clickShows();
    void keyboardSelects();
    void pressingTheSelectedEntryAgainReloads();
    void add_data();
    void add();
    void apply_data();
    void apply();
    void applyInfoRefused();
    void remove_data();
    void remove();
    void deleteInfoRefused();
    void deleteLastCommandRemovesFile();
    void notFoundRefreshes_data();
    void notFoundRefreshes();
    void fileErrorLeavesDialog_data();
    void fileErrorLeavesDialog();

private:
    template <typename T>
    T *child(const char *name) const
    {
        return Control<T>(form.get(), QLatin1String(name));
    }
    QListWidget *list() const { return child<QListWidget>("CommandsListBox"); }
    QPlainTextEdit *memo() const { return child<QPlainTextEdit>("MessageMemo"); }
    QLineEdit *field() const { return child<QLineEdit>("CommandsEdit"); }
    QString commandFile() const { return ProfilePath(QStringLiteral("home.mao")); }

    QStringList listTexts() const;
    void clickEntry(const QString &text);
    void typeInMemo(const QString &text);
    void setField(const QString &text);
    void click(const char *button);
    // The dialog as Refresh leaves it: memo and field empty, three buttons off.
    void verifyRefreshed();

    // Members are destroyed in reverse order, so the form goes before the store it was given, the
    // store before Profile, and the scratch directory last. Keep that order when adding members.
    std::unique_ptr<ScratchDir> dir;
    TProfile Profile;
    // One store serves the whole class. It is built while Profile is still default-made; init()
    // then assigns Profile in place and does not rebuild the store.
    CommandStore m_commands{Profile};
    std::unique_ptr<TCommandsForm> form;
};

namespace {

// A "C" line starts a command and each "M" line after it is one line of its message, so a bare "M"
// is an empty line: "!Hi" holds "hello", "" and "bye". The entries cover the edge cases: a blank
// line between blocks, a command without lines (alpha), a message ending in an empty line
// (!trail), and "!Info", which differs from the built-in "!info" by case alone.
const QByteArray Fixture = "C!rules\r\n"
                           "MBe nice.\r\n"
                           "MNo spam.\r\n"
                           "\r\n"
                           "C!Hi\r\n"
                           "Mhello\r\n"
                           "M\r\n"
                           "Mbye\r\n"
                           "CBeta\r\n"
                           "Mb\r\n"
                           "Calpha\r\n"
                           "C!Info\r\n"
                           "Mcapital\r\n"
                           "C!trail\r\n"
                           "Mfirst\r\n"
                           "M\r\n";

// The list shown for Fixture: "!info" and the stored texts, lower-cased
// compare, equal texts in byte order.
const QStringList FixtureList{QStringLiteral("!Hi"),    QStringLiteral("!Info"), QStringLiteral("!info"),
                              QStringLiteral("!rules"), QStringLiteral("!trail"), QStringLiteral("alpha"),
                              QStringLiteral("Beta")};

// Expected preview text is taken from InfoPreview() itself, so these tests check where the preview
// appears and in what order, and do not break when its wording changes.
QStringList previewLines()
{
    QStringList lines;
    for (const QByteArray &line : InfoPreview())
        lines.append(QString::fromLatin1(line));
    return lines;
}

// Each line gets a line break, the last one too, which is how the memo shows a stored message.
// {"first", ""} becomes "first\n\n", and an empty list becomes an empty text, so no lines and one
// empty line stay distinct.
QString memoText(const QStringList &lines)
{
    QString text;
    for (const QString &line : lines)
        text += line + QLatin1Char('\n');
    return text;
}

// Gives a list of exactly one box with a lone OK button. Comparing it with TakeShown() therefore
// checks the wording and also that no second box came up.
QList<MessageBox::Shown> box(const char *text, const char *caption, MessageBox::Icon icon)
{
    return {{QLatin1String(text), QLatin1String(caption), icon, MessageBox::Buttons::Ok}};
}

} // namespace

void TestCommandsForm::initTestCase()
{
    // The font has to be loaded before init() builds the first form, since layout() checks that
    // the form's font really resolves to Tahoma.
    QVERIFY(LoadTahoma());
}

void TestCommandsForm::init()
{
    // The scratch directory comes first: the profile directory has to exist before the fixture can
    // be written into it.
    dir = std::make_unique<ScratchDir>(ScratchDir::WithProfileDir);
    QVERIFY(dir->isValid());
    // Drops boxes left over from an earlier test, so that TakeShown() reports what this test
    // caused.
    MessageBox::ResetForTest();
    Profile = TProfile{"home", "irc.example", 6667, "bot", "#c"};
    // The fixture is rewritten for each test and each data row, so a test may change or remove the
    // file freely. The form reads its list when shown, which lets a test replace the file even
    // after the form is built here.
    QVERIFY(WriteBytes(commandFile(), Fixture));
    form = std::make_unique<TCommandsForm>(m_commands);
}

void TestCommandsForm::cleanup()
{
    // The form is closed down while its files still exist; the directory follows. Profile goes
    // back to its default so that nothing carries over into the next init().
    form.reset();
    dir.reset();
    Profile = TProfile();
}

QStringList TestCommandsForm::listTexts() const
{
    QStringList texts;
    // Rows are read from top to bottom, so comparing the result checks the sort order as well as
    // the contents.
    for (int i = 0; i < list()->count(); ++i)
        texts.append(list()->item(i)->text());
    return texts;
}

// Chooses an entry with a real mouse click, so the form's own handlers fill the field and the
// memo. A failed check in this helper returns from the helper alone; the calling test runs on,
// though it is already marked as failed.
void TestCommandsForm::clickEntry(const QString &text)
{
    // The search is case-sensitive because "!info" and "!Info" are both listed. It must find one
    // entry: after adding a second "!rules", that text could no longer be clicked through this
    // helper.
    const QList<QListWidgetItem *> found = list()->findItems(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    QVERIFY2(found.size() == 1, qPrintable(text));
    // An entry outside the visible part has a rectangle outside the viewport, and a click there
    // would miss it.
    list()->scrollToItem(found.first());
    // visualItemRect() gives viewport coordinates, so the click goes to the viewport and not to
    // the list widget around it.
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, list()->visualItemRect(found.first()).center());
    // The field takes the entry's text when the click lands, so this tells a click that missed
    // from a later failure.
    QCOMPARE(field()->text(), text);
}

// Replaces the memo's text with key presses alone: select all, delete, then type. An empty text
// just clears the memo, which the apply test uses to remove a command's lines.
void TestCommandsForm::typeInMemo(const QString &text)
{
    memo()->setFocus();
    QTest::keyClick(memo(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(memo(), Qt::Key_Delete);
    for (QChar c : text) {
        // Line breaks are typed as the Return key, as a user would; the other characters go in one
        // at a time.
        if (c == u'\n')
            QTest::keyClick(memo(), Qt::Key_Return);
        else
            QTest::keyClicks(memo(), QString(c));
    }
    // Confirms that the memo holds exactly what was typed, with no line break added or lost. The
    // add and apply cases depend on the count of final line breaks.
    QCOMPARE(memo()->toPlainText(), text);
}

// Typing is used in place of setText(), because QLineEdit emits textEdited() for a user's edits
// and not for text set by code.
void TestCommandsForm::setField(const QString &text)
{
    field()->setFocus();
    field()->selectAll();
    QTest::keyClick(field(), Qt::Key_Delete);
    QTest::keyClicks(field(), text);
    QCOMPARE(field()->text(), text);
}

void TestCommandsForm::click(const char *button)
{
    auto *b = child<QPushButton>(button);
    // A disabled button swallows the click silently. Checking first makes the test fail here, with
    // the button's name, and it also proves that the steps before it enabled the button.
    QVERIFY2(b && b->isEnabled(), button);
    QTest::mouseClick(b, Qt::LeftButton);
}

// Serves two moments: the dialog just shown, and the dialog after an add, apply, delete or
// "Command not found.". The list is not covered, so callers compare listTexts() themselves.
void TestCommandsForm::verifyRefreshed()
{
    QCOMPARE(memo()->toPlainText(), QString());
    QCOMPARE(field()->text(), QString());
    QVERIFY(!child<QPushButton>("AddButton")->isEnabled());
    QVERIFY(!child<QPushButton>("DeleteButton")->isEnabled());
    QVERIFY(!child<QPushButton>("ApplyButton")->isEnabled());
}

void TestCommandsForm::layout()
{
    QCOMPARE(form->windowTitle(), QStringLiteral("Commands"));
    QCOMPARE(form->size(), QSize(602, 195));
    // Minimum and maximum equal the size, which is what keeps the window from being resized.
    QCOMPARE(form->minimumSize(), QSize(602, 195));
    QCOMPARE(form->maximumSize(), QSize(602, 195));
    QCOMPARE(form->pos(), QPoint(304, 170));
    QCOMPARE(QFontInfo(form->font()).family(), QStringLiteral("Tahoma"));
    QCOMPARE(form->font().pixelSize(), 11);
    QVERIFY(!(form->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint
                                     | Qt::WindowContextHelpButtonHint)));

    // The text column counts for push buttons alone; the list, field and memo leave it empty and
    // it is not compared for them. The enabled column is the state before the dialog is first
    // shown.
    struct Expected { const char *name; QRect rect; QString text; bool enabled; };
    const Expected expected[] = {
        {"CommandsListBox", {8, 24, 161, 105}, {}, true},
        {"CommandsEdit", {8, 132, 161, 21}, {}, true},
        {"MessageMemo", {176, 24, 337, 129}, {}, true},
        {"AddButton", {520, 24, 75, 25}, QStringLiteral("Add"), false},
        {"DeleteButton", {520, 56, 75, 25}, QStringLiteral("Delete"), false},
        {"ApplyButton", {520, 128, 75, 25}, QStringLiteral("Apply"), false},
        {"CancelButton", {8, 160, 75, 25}, QStringLiteral("Cancel"), true},
    };
    for (const Expected &e : expected) {
        QWidget *w = child<QWidget>(e.name);
        QVERIFY2(w, e.name);
        // Positions are mapped to the form, so the expected rectangles hold even if a control sits
        // inside another container.
        QCOMPARE(QRect(w->mapTo(form.get(), QPoint(0, 0)), w->size()), e.rect);
        QCOMPARE(w->isEnabled(), e.enabled);
        if (auto *b = qobject_cast<QPushButton *>(w)) {
            QCOMPARE(b->text(), e.text);
            // In a QDialog an auto-default button can be pressed by Enter in another control. With
            // it off, Enter in the command field presses nothing.
            QVERIFY(!b->autoDefault());
        }
    }
    QCOMPARE(child<QLabel>("Label1")->text(), QStringLiteral("Command:"));
    QCOMPARE(child<QLabel>("Label1")->mapTo(form.get(), QPoint(0, 0)), QPoint(8, 8));
    QCOMPARE(child<QLabel>("Label2")->text(), QStringLiteral("Message:"));
    QCOMPARE(child<QLabel>("Label2")->mapTo(form.get(), QPoint(0, 0)), QPoint(176, 8));
    // The list widget sorts its own items, so the order that listTexts() sees does not depend on
    // the order of insertion.
    QVERIFY(list()->isSortingEnabled());
    QCOMPARE(memo()->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    QCOMPARE(memo()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(memo()->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
}

void TestCommandsForm::listOnShow()
{
    QList<QWidget *> tabs;
    // The steps run while the dialog is open. A failing check leaves the lambda, not the test, so
    // the comparisons after RunModal() still run.
    const int result = RunModal(form.get(), [&] {
        QCOMPARE(listTexts(), FixtureList);
        verifyRefreshed();
        QVERIFY(list()->selectedItems().isEmpty());
        // focusWidget() is null until one of the application's windows is active, so the walk has
        // to wait for that.
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        QWidget *focus = QApplication::focusWidget();
        // Four controls take focus in this state, so eight steps go round twice and show that the
        // chain closes on the list again. The null check ends the walk if focus is lost.
        for (int i = 0; i < 8 && focus; ++i) {
            tabs.append(focus);
            QTest::keyClick(focus, Qt::Key_Tab);
            focus = QApplication::focusWidget();
        }
        // Tabbing through changes nothing.
        verifyRefreshed();
        click("CancelButton");
    });
    QCOMPARE(result, int(QDialog::Rejected));
    const QList<QWidget *> expected{list(),
                                    memo(),
                                    child<QWidget>("CancelButton"),
                                    field(), // the three buttons are disabled: Tab passes them
                                    list(),
                                    memo(),
                                    child<QWidget>("CancelButton"),
                                    field()};
    QCOMPARE(tabs, expected);
    // Opening, tabbing through and cancelling must leave the file as it was, byte for byte.
    QCOMPARE(ReadBytes(commandFile()), Fixture);
}

void TestCommandsForm::clickShows_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QStringList>("lines");

    QTest::newRow("two lines") << QStringLiteral("!rules")
                               << QStringList({QStringLiteral("Be nice."), QStringLiteral("No spam.")});
    QTest::newRow("empty line inside") << QStringLiteral("!Hi")
                                       << QStringList({QStringLiteral("hello"), QString(), QStringLiteral("bye")});
    QTest::newRow("empty last line kept") << QStringLiteral("!trail") << QStringList({QStringLiteral("first"), QString()});
    // A command without message lines leaves the memo empty, unlike "!trail", whose last stored
    // line is empty and shows as one more line break.
    QTest::newRow("no lines") << QStringLiteral("alpha") << QStringList();
    QTest::newRow("!Info is a stored command only") << QStringLiteral("!Info") << QStringList({QStringLiteral("capital")});
    // "!info" is previewed, then the lines of the stored command that matches it (!Info).
    QTest::newRow("!info preview then stored lines") << QStringLiteral("!info")
                                                     << previewLines() + QStringList({QStringLiteral("capital")});
}

void TestCommandsForm::clickShows()
{
    QFETCH(QString, entry);
    QFETCH(QStringList, lines);
    RunModal(form.get(), [&] {
        clickEntry(entry);
        // The raw text and the split lines are both checked. For "!trail" the text is "first\n\n"
        // and MemoLines() gives "first" and "": the final break ends a line and does not start
        // another.
        QCOMPARE(memo()->toPlainText(), memoText(lines));
        QCOMPARE(MemoLines(memo()), lines);
        QVERIFY(child<QPushButton>("AddButton")->isEnabled());
        QVERIFY(child<QPushButton>("DeleteButton")->isEnabled());
        QVERIFY(child<QPushButton>("ApplyButton")->isEnabled());
        // Another entry replaces what the memo showed.
        clickEntry(QStringLiteral("Beta"));
        // Moving to "Beta" must leave nothing of the first entry behind, above all after the long
        // "!info" preview.
        QCOMPARE(memo()->toPlainText(), QStringLiteral("b\n"));
    });
    QCOMPARE(ReadBytes(commandFile()), Fixture);
    QCOMPARE(MessageBox::TakeShown(), QList<MessageBox::Shown>());
}

void TestCommandsForm::keyboardSelects()
{
    RunModal(form.get(), [&] {
        // Nothing is chosen on show; the first arrow key chooses the first entry.
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        QCOMPARE(QApplication::focusWidget(), list());
        // With no current entry, Down lands on the first one. Moving by key fills field and memo
        // just as a click does.
        QTest::keyClick(list(), Qt::Key_Down);
        QCOMPARE(field()->text(), QStringLiteral("!Hi"));
        QCOMPARE(memo()->toPlainText(), QStringLiteral("hello\n\nbye\n"));
        clickEntry(QStringLiteral("!rules"));
        // "!rules" is the fourth entry, so Down reaches "!trail", the fifth.
        QTest::keyClick(list(), Qt::Key_Down);
        QCOMPARE(field()->text(), QStringLiteral("!trail"));
        QCOMPARE(memo()->toPlainText(), QStringLiteral("first\n\n"));
        QTest::keyClick(list(), Qt::Key_Up);
        // Two steps up from the fifth entry lead to the third, "!info", whose preview must also
        // appear when it is reached by keyboard.
        QTest::keyClick(list(), Qt::Key_Up);
        QCOMPARE(field()->text(), QStringLiteral("!info"));
        QCOMPARE(memo()->toPlainText(), memoText(previewLines() + QStringList({QStringLiteral("capital")})));
    });
}

// Clicking an entry that is already selected changes no selection, so a form that listened for
// selection changes alone would keep the edited text. Memo and field are both altered first to
// make a missed reload visible.
void TestCommandsForm::pressingTheSelectedEntryAgainReloads()
{
    RunModal(form.get(), [&] {
        clickEntry(QStringLiteral("!rules"));
        typeInMemo(QStringLiteral("edited"));
        setField(QStringLiteral("!other"));
        // value(0) gives null when nothing is found, so the check below reports it where first()
        // would assert.
        const QListWidgetItem *rules = list()->findItems(QStringLiteral("!rules"), Qt::MatchExactly).value(0);
        QVERIFY(rules);
        // A right-button press is no choice.
        QTest::mouseClick(list()->viewport(), Qt::RightButton, {}, list()->visualItemRect(rules).center());
        QCOMPARE(memo()->toPlainText(), QStringLiteral("edited"));
        clickEntry(QStringLiteral("!rules"));
        QCOMPARE(memo()->toPlainText(), QStringLiteral("Be nice.\nNo spam.\n"));
    });
    QCOMPARE(ReadBytes(commandFile()), Fixture);
}

void TestCommandsForm::add_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QByteArray>("appended");

    // Each row gives the text typed and the exact bytes the file must gain at its end.
    QTest::newRow("two lines") << QStringLiteral("!new") << QStringLiteral("line one\nline two")
                               << QByteArray("C!new\r\nMline one\r\nMline two\r\n");
    QTest::newRow("empty memo: header only") << QStringLiteral("!bare") << QString() << QByteArray("C!bare\r\n");
    // The final break just ends the last line: "a\n" gives one "M" line, "a\n\n" gives "Ma" and a
    // bare "M", and "\n" alone gives one bare "M". An empty memo gives none.
    QTest::newRow("one final line break stores no empty line")
        << QStringLiteral("!a") << QStringLiteral("a\n") << QByteArray("C!a\r\nMa\r\n");
    QTest::newRow("two final line breaks store one")
        << QStringLiteral("!a") << QStringLiteral("a\n\n") << QByteArray("C!a\r\nMa\r\nM\r\n");
    QTest::newRow("a lone line break is one empty line") << QStringLiteral("!a") << QStringLiteral("\n")
                                                         << QByteArray("C!a\r\nM\r\n");
    // Add accepts "!info", while Apply and Delete refuse that same text; only changing or removing
    // it is blocked.
    QTest::newRow("!info is never refused") << QStringLiteral("!info") << QStringLiteral("x")
                                            << QByteArray("C!info\r\nMx\r\n");
    // Adding does not merge with an existing command. A second "!rules" block is appended and the
    // list shows the text twice.
    QTest::newRow("a text already listed") << QStringLiteral("!rules") << QStringLiteral("again")
                                           << QByteArray("C!rules\r\nMagain\r\n");
}

void TestCommandsForm::add()
{
    QFETCH(QString, command);
    QFETCH(QString, typed);
    QFETCH(QByteArray, appended);
    RunModal(form.get(), [&] {
        setField(command);
        typeInMemo(typed);
        click("AddButton");
        verifyRefreshed();
        QStringList expected = FixtureList;
        expected.append(command);
        // The form's own comparison sorts the expected list, so the new entry's place follows the
        // same rule as the dialog's. In the duplicate row the two equal texts are interchangeable.
        std::sort(expected.begin(), expected.end(), TCommandsForm::CommandLess);
        QCOMPARE(listTexts(), expected);
    });
    // The old contents must stay untouched in front of the new block, the blank line included.
    QCOMPARE(ReadBytes(commandFile()), Fixture + appended);
    QCOMPARE(MessageBox::TakeShown(), QList<MessageBox::Shown>());
}

void TestCommandsForm::apply_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QByteArray>("file");

    // The "M" lines under "C!Hi" are replaced while the blank line before the block and the
    // commands after it stay where they were.
    QTest::newRow("block in the middle")
        << QStringLiteral("!Hi") << QStringLiteral("hi there\n\nbye now")
        << QByteArray("C!rules\r\nMBe nice.\r\nMNo spam.\r\n\r\nC!Hi\r\nMhi there\r\nM\r\nMbye now\r\nCBeta\r\nMb\r\n"
                      "Calpha\r\nC!Info\r\nMcapital\r\nC!trail\r\nMfirst\r\nM\r\n");
    QTest::newRow("!Info is an ordinary command")
        << QStringLiteral("!Info") << QStringLiteral("new capital")
        << QByteArray("C!rules\r\nMBe nice.\r\nMNo spam.\r\n\r\nC!Hi\r\nMhello\r\nM\r\nMbye\r\nCBeta\r\nMb\r\n"
                      "Calpha\r\nC!Info\r\nMnew capital\r\nC!trail\r\nMfirst\r\nM\r\n");
    // Applying an empty memo keeps the command's header and removes its lines; it does not delete
    // the command.
    QTest::newRow("last block, lines removed")
        << QStringLiteral("!trail") << QString()
        << QByteArray("C!rules\r\nMBe nice.\r\nMNo spam.\r\n\r\nC!Hi\r\nMhello\r\nM\r\nMbye\r\nCBeta\r\nMb\r\n"
                      "Calpha\r\nC!Info\r\nMcapital\r\nC!trail\r\n");
    // The memo's shown form, final line break included, must write back to the same bytes, so
    // applying without an edit adds no empty line.
    QTest::newRow("shown lines applied unchanged") << QStringLiteral("!rules") << QStringLiteral("Be nice.\nNo spam.\n")
                                                   << Fixture;
}

void TestCommandsForm::apply()
{
    QFETCH(QString, entry);
    QFETCH(QString, typed);
    QFETCH(QByteArray, file);
    RunModal(form.get(), [&] {
        clickEntry(entry);
        typeInMemo(typed);
        click("ApplyButton");
        verifyRefreshed();
        // Apply changes message lines alone, so the same entries are listed in the same order
        // after the refresh.
        QCOMPARE(listTexts(), FixtureList);
    });
    QCOMPARE(MessageBox::TakeShown(), QList<MessageBox::Shown>());
    QCOMPARE(ReadBytes(commandFile()), file);
}

void TestCommandsForm::applyInfoRefused()
{
    RunModal(form.get(), [&] {
        clickEntry(QStringLiteral("!info"));
        typeInMemo(QStringLiteral("changed"));
        click("ApplyButton");
        // The box is taken while the dialog is still open, tying it to this click. The unchanged
        // field and memo then show that a refusal keeps the user's text.
        QCOMPARE(MessageBox::TakeShown(), box("This command should not be edited! ;)", "INFORMATION",
                                              MessageBox::Icon::Information));
        // Nothing is refreshed.
        QCOMPARE(field()->text(), QStringLiteral("!info"));
        QCOMPARE(memo()->toPlainText(), QStringLiteral("changed"));
        QVERIFY(child<QPushButton>("ApplyButton")->isEnabled());
    });
    QCOMPARE(ReadBytes(commandFile()), Fixture);
}

void TestCommandsForm::remove_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("listAfter");

    // Removal covers "C!Hi" and its three "M" lines. The blank line above belongs to no block and
    // stays, now standing before "CBeta".
    QTest::newRow("block after an empty line")
        << QStringLiteral("!Hi")
        << QByteArray("C!rules\r\nMBe nice.\r\nMNo spam.\r\n\r\nCBeta\r\nMb\r\nCalpha\r\nC!Info\r\nMcapital\r\n"
                      "C!trail\r\nMfirst\r\nM\r\n")
        << QStringList({QStringLiteral("!Info"), QStringLiteral("!info"), QStringLiteral("!rules"),
                        QStringLiteral("!trail"), QStringLiteral("alpha"), QStringLiteral("Beta")});
    // The stored "!Info" goes, yet "!info" stays in the list: that entry does not depend on the
    // file.
    QTest::newRow("!Info is an ordinary command")
        << QStringLiteral("!Info")
        << QByteArray("C!rules\r\nMBe nice.\r\nMNo spam.\r\n\r\nC!Hi\r\nMhello\r\nM\r\nMbye\r\nCBeta\r\nMb\r\n"
                      "Calpha\r\nC!trail\r\nMfirst\r\nM\r\n")
        << QStringList({QStringLiteral("!Hi"), QStringLiteral("!info"), QStringLiteral("!rules"),
                        QStringLiteral("!trail"), QStringLiteral("alpha"), QStringLiteral("Beta")});
}

void TestCommandsForm::remove()
{
    QFETCH(QString, entry);
    QFETCH(QByteArray, file);
    QFETCH(QStringList, listAfter);
    RunModal(form.get(), [&] {
        clickEntry(entry);
        click("DeleteButton");
        verifyRefreshed();
        QCOMPARE(listTexts(), listAfter);
    });
    QCOMPARE(MessageBox::TakeShown(), QList<MessageBox::Shown>());
    QCOMPARE(ReadBytes(commandFile()), file);
}

void TestCommandsForm::deleteInfoRefused()
{
    RunModal(form.get(), [&] {
        clickEntry(QStringLiteral("!info"));
        click("DeleteButton");
        QCOMPARE(MessageBox::TakeShown(), box("This command should not be deleted! ;)", "INFORMATION",
                                              MessageBox::Icon::Information));
        QCOMPARE(field()->text(), QStringLiteral("!info"));
        QCOMPARE(listTexts(), FixtureList);
        // The memo still shows the preview followed by "capital", so the refusal did not reload or
        // clear it.
        QCOMPARE(MemoLines(memo()), previewLines() + QStringList({QStringLiteral("capital")}));
    });
    QCOMPARE(ReadBytes(commandFile()), Fixture);
}

void TestCommandsForm::deleteLastCommandRemovesFile()
{
    // Replaces the fixture before the dialog is shown, leaving a single command.
    QVERIFY(WriteBytes(commandFile(), "C!only\r\nMx\r\n"));
    RunModal(form.get(), [&] {
        QCOMPARE(listTexts(), QStringList({QStringLiteral("!info"), QStringLiteral("!only")}));
        clickEntry(QStringLiteral("!only"));
        click("DeleteButton");
        verifyRefreshed();
        QCOMPARE(listTexts(), QStringList({QStringLiteral("!info")}));
    });
    // With the last command gone the file itself is removed, not left behind empty.
    QVERIFY(!QFile::exists(commandFile()));
}

void TestCommandsForm::notFoundRefreshes_data()
{
    QTest::addColumn<QString>("button");
    QTest::newRow("Apply") << QStringLiteral("ApplyButton");
    QTest::newRow("Delete") << QStringLiteral("DeleteButton");
}

void TestCommandsForm::notFoundRefreshes()
{
    QFETCH(QString, button);
    // Without a file the dialog still opens and lists "!info" alone, so a missing file is no error
    // by itself.
    QVERIFY(QFile::remove(commandFile()));
    RunModal(form.get(), [&] {
        QCOMPARE(listTexts(), QStringList({QStringLiteral("!info")}));
        // Nothing is selected in the list here. Typing is enough to enable the buttons, as click()
        // checks, and the command is looked up by the field's text.
        setField(QStringLiteral("!missing"));
        typeInMemo(QStringLiteral("some text"));
        // The temporary byte array lives until the end of this statement, so the pointer stays
        // valid throughout the call.
        click(button.toLatin1().constData());
        QCOMPARE(MessageBox::TakeShown(), box("Command not found.", "ERROR", MessageBox::Icon::Error));
        verifyRefreshed();
        QCOMPARE(listTexts(), QStringList({QStringLiteral("!info")}));
    });
    // A failed Apply must not create the file as a side effect.
    QVERIFY(!QFile::exists(commandFile()));
}

void TestCommandsForm::fileErrorLeavesDialog_data()
{
    QTest::addColumn<QString>("button");
    QTest::newRow("Add") << QStringLiteral("AddButton");
    QTest::newRow("Apply") << QStringLiteral("ApplyButton");
    QTest::newRow("Delete") << QStringLiteral("DeleteButton");
}

void TestCommandsForm::fileErrorLeavesDialog()
{
    QFETCH(QString, button);
    RunModal(form.get(), [&] {
        clickEntry(QStringLiteral("!rules"));
        typeInMemo(QStringLiteral("kept text"));
        // The command file turns into a directory: no file operation can succeed.
        QVERIFY(QFile::remove(commandFile()));
        // A directory under the file's name makes opening it for reading or writing fail on each
        // platform, with no need to change permissions.
        QVERIFY(QDir().mkdir(commandFile()));
        click(button.toLatin1().constData());
        // Taken into a variable because the caption and icon alone are compared; the message text
        // is left open.
        const QList<MessageBox::Shown> shown = MessageBox::TakeShown();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.at(0).caption, ApplicationTitle());
        QCOMPARE(shown.at(0).icon, MessageBox::Icon::Error);
        // Unlike "Command not found.", a file error does not refresh. The typed text, the list and
        // the buttons stay, so the user can try again without retyping.
        QCOMPARE(field()->text(), QStringLiteral("!rules"));
        QCOMPARE(memo()->toPlainText(), QStringLiteral("kept text"));
        QCOMPARE(listTexts(), FixtureList);
        QVERIFY(child<QPushButton>("AddButton")->isEnabled());
    });
    QVERIFY(QFileInfo(commandFile()).isDir());
}

// Creates a main() with a QApplication, which widgets need. The .moc include after it is required
// because the Q_OBJECT class is defined in this .cpp and not in a header.
QTEST_MAIN(TestCommandsForm)
#include "tst_commandsform.moc"
