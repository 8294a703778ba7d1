// SPDX-License-Identifier: GPL-3.0-or-later
#include "DialogSupport.h"

#include "storage/ProfileFile.h"
#include "storage/CommandFile.h"
#include "ui/CommandsForm_Unit.h"
#include "ui/MemoLines.h"
#include "ui/MessageBox.h"

#include <QFontInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>

#include <memory>

// The commands dialog's memo read as it displays its text: at its real size
// and face, a line wider than the memo is one line per displayed row, and the
// empty line after a final line break is no line.
class TestMemoLines : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void memoAsLaidOut();
    void breaks_data();
    void breaks();
    void wrapped_data();
    void wrapped();
    void addStoresDisplayedRows();
    void applyStoresShownLineAsRows();

private:
    QPlainTextEdit *memo() const { return Control<QPlainTextEdit>(form.get(), QStringLiteral("MessageMemo")); }
    // The rows the user sees: characters grouped by the height at which the
    // memo draws the cursor in front of them.
    QStringList displayedRows() const;

    std::unique_ptr<ScratchDir> dir;
    // Declared before m_commands, which is initialised with it.
    TProfile Profile;
    CommandStore m_commands{Profile};
    std::unique_ptr<TCommandsForm> form;
};

namespace {

// The space at the end keeps the words apart when longLine() repeats the sentence.
const QString Sentence = QStringLiteral("The quick brown fox jumps over the lazy dog. ");

QString longLine()
{
    // Four times 45 characters plus 4 give 184, which has to be wide enough for at least three
    // rows in the memo; the tests check that.
    return Sentence.repeated(4) + QStringLiteral("End.");
}

} // namespace

void TestMemoLines::initTestCase()
{
    QVERIFY(LoadTahoma());
}

void TestMemoLines::init()
{
    dir = std::make_unique<ScratchDir>(ScratchDir::WithProfileDir);
    QVERIFY(dir->isValid());
    MessageBox::ResetForTest();
    // The name matters: the tests look for the commands in home.mao. It is set before the form is
    // built and shown.
    Profile = TProfile{"home", "irc.example", 6667, "bot", "#c"};
    form = std::make_unique<TCommandsForm>(m_commands);
    // Rows exist only once the memo is laid out at its real width, so each test starts with the
    // form shown and exposed.
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
}

void TestMemoLines::cleanup()
{
    form.reset();
    dir.reset();
    Profile = TProfile();
}

// Works from cursor positions and not from MemoLines(), so that the two can be compared as
// independent answers.
QStringList TestMemoLines::displayedRows() const
{
    QStringList rows;
    for (QTextBlock block = memo()->document()->begin(); block.isValid(); block = block.next()) {
        const QString text = block.text();
        // The last block is empty when the text ends in a line break, or when there is no text.
        // For a and two breaks there are three blocks, and the rows are a and one empty row.
        if (!block.next().isValid() && text.isEmpty())
            break;
        // No cursor has this height, so the first character of a block opens a row, and
        // rows.last() below belongs to this block.
        int rowTop = INT_MIN;
        // An empty line within the text has no characters for the loop below, so its row is added
        // here.
        if (text.isEmpty())
            rows.append(QString());
        for (int i = 0; i < text.size(); ++i) {
            QTextCursor cursor(block);
            cursor.setPosition(block.position() + i);
            // Characters on one displayed row share the same top; a new top means the memo has
            // wrapped before this character. A space at the wrap stays with the row on which it is
            // drawn.
            const int top = memo()->cursorRect(cursor).top();
            if (top != rowTop) {
                rows.append(QString());
                rowTop = top;
            }
            rows.last() += text.at(i);
        }
    }
    return rows;
}

void TestMemoLines::memoAsLaidOut()
{
    // Size, face and wrap mode decide where a line wraps, so the other tests here rest on these
    // values.
    QCOMPARE(memo()->size(), QSize(337, 129));
    QCOMPARE(QFontInfo(memo()->font()).family(), QStringLiteral("Tahoma"));
    QCOMPARE(QFontInfo(memo()->font()).pixelSize(), 11);
    QCOMPARE(memo()->lineWrapMode(), QPlainTextEdit::WidgetWidth);
}

void TestMemoLines::breaks_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("lines");

    // An empty document still has one block, which must not be reported as an empty line.
    QTest::newRow("empty memo has no lines") << QString() << QStringList();
    QTest::newRow("one line") << QStringLiteral("a") << QStringList({QStringLiteral("a")});
    QTest::newRow("final line break not counted") << QStringLiteral("a\n") << QStringList({QStringLiteral("a")});
    QTest::newRow("two final line breaks give one empty line")
        << QStringLiteral("a\n\n") << QStringList({QStringLiteral("a"), QString()});
    // One break makes two empty blocks; the last is dropped and one empty line remains.
    QTest::newRow("lone line break") << QStringLiteral("\n") << QStringList({QString()});
    QTest::newRow("two line breaks") << QStringLiteral("\n\n") << QStringList({QString(), QString()});
    QTest::newRow("no final break") << QStringLiteral("a\nb") << QStringList({QStringLiteral("a"), QStringLiteral("b")});
    QTest::newRow("empty lines first")
        << QStringLiteral("\n\nx") << QStringList({QString(), QString(), QStringLiteral("x")});
    QTest::newRow("spaces kept") << QStringLiteral("  two  spaces  ") << QStringList({QStringLiteral("  two  spaces  ")});
    QTest::newRow("Latin-1 and colour bytes")
        << QStringLiteral("\u0002\u000315,1|caf\u00e9\n") << QStringList({QStringLiteral("\u0002\u000315,1|caf\u00e9")});
}

void TestMemoLines::breaks()
{
    QFETCH(QString, text);
    QFETCH(QStringList, lines);
    memo()->setPlainText(text);
    QCOMPARE(MemoLines(memo()), lines);
}

void TestMemoLines::wrapped_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("paragraphs");

    QTest::newRow("words wrap at spaces") << longLine() << 1;
    // Without a space there is no word boundary to wrap at, so the break has to fall inside the
    // word.
    QTest::newRow("one long word wraps anywhere") << QString(150, u'W') << 1;
    // The break after last adds no paragraph to the count, since the empty end is no line.
    QTest::newRow("wrapped line between short ones, final break")
        << QStringLiteral("first\n") + longLine() + QStringLiteral("\nlast\n") << 3;
}

void TestMemoLines::wrapped()
{
    QFETCH(QString, text);
    QFETCH(int, paragraphs);
    memo()->setPlainText(text);
    const QStringList rows = displayedRows();
    // Makes sure that wrapping really happens. With three paragraphs at least five rows are
    // needed: one for each short line and three for the long one.
    QVERIFY2(rows.size() >= paragraphs + 2, "the text must be wider than the memo");
    QCOMPARE(MemoLines(memo()), rows);
    // Joined without a separator, the rows must give back the text less its line breaks, so no
    // character, not even a space at a wrap, may be lost or doubled.
    QString joined = rows.join(QString());
    QString unbroken = text;
    unbroken.remove(QLatin1Char('\n'));
    QCOMPARE(joined, unbroken);
    // Every row fits the memo's text area.
    const qreal available = memo()->viewport()->width() - 2 * memo()->document()->documentMargin();
    const QFontMetricsF metrics(memo()->font());
    // Rows are measured without outer spaces, as a space at a wrap may hang over the edge; half a
    // pixel allows for rounding.
    for (const QString &row : rows)
        QVERIFY2(metrics.horizontalAdvance(row.trimmed()) <= available + 0.5, qPrintable(row));
}

void TestMemoLines::addStoresDisplayedRows()
{
    auto *field = Control<QLineEdit>(form.get(), QStringLiteral("CommandsEdit"));
    QTest::keyClicks(field, QStringLiteral("!long"));
    memo()->setFocus();
    QTest::keyClicks(memo(), longLine());
    QTest::keyClick(memo(), Qt::Key_Return);
    const QStringList rows = displayedRows();
    QVERIFY(rows.size() >= 3);
    QTest::mouseClick(Control<QPushButton>(form.get(), QStringLiteral("AddButton")), Qt::LeftButton);
    QCOMPARE(MessageBox::TakeShown(), QList<MessageBox::Shown>());

    QByteArray expected = "C!long\r\n";
    for (const QString &row : rows)
        expected += "M" + row.toLatin1() + "\r\n";
    QCOMPARE(ReadBytes(ProfilePath(QStringLiteral("home.mao"))), expected);
}

void TestMemoLines::applyStoresShownLineAsRows()
{
    const QString path = ProfilePath(QStringLiteral("home.mao"));
    QVERIFY(WriteBytes(path, "C!long\r\nM" + longLine().toLatin1() + "\r\nCnext\r\n"));
    form->hide();
    form->show(); // shown again: the list is read anew
    auto *list = Control<QListWidget>(form.get(), QStringLiteral("CommandsListBox"));
    const QList<QListWidgetItem *> items = list->findItems(QStringLiteral("!long"), Qt::MatchExactly);
    QCOMPARE(items.size(), 1);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(items.first()).center());
    const QStringList rows = displayedRows();
    QVERIFY(rows.size() >= 3);
    QTest::mouseClick(Control<QPushButton>(form.get(), QStringLiteral("ApplyButton")), Qt::LeftButton);
    QCOMPARE(MessageBox::TakeShown(), QList<MessageBox::Shown>());

    QByteArray expected = "C!long\r\n";
    for (const QString &row : rows)
        expected += "M" + row.toLatin1() + "\r\n";
    expected += "Cnext\r\n";
    QCOMPARE(ReadBytes(path), expected);
}

QTEST_MAIN(TestMemoLines)
#include "tst_memolines.moc"
