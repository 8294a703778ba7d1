// SPDX-License-Identifier: GPL-3.0-or-later
#include "StorageTestSupport.h"

#include "common/AppError.h"
#include "storage/CommandFile.h"
#include "storage/CommandText.h"
#include "storage/FileReplace.h"
#include "storage/ProfileFile.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>

// The command file operations, each row a file before, one operation, and the
// file's whole content after it.
class TestCommandFile : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void lines_data();
    void lines();
    void operations_data();
    void operations();
    void responder_data();
    void responder();
    void faults_data();
    void faults();
    void staleTemporaryFileOverwritten();
    void rewriteKeepsAccessRights();

private:
    // The base name "home" has to match the profile name that init() sets, or the tests would look
    // at a file the store never writes.
    QString mao() const { return ProfilePath(QStringLiteral("home.mao")); }
    QString tmp() const { return ProfilePath(QStringLiteral("home.tmp")); }
    std::unique_ptr<ScratchDir> m_dir;
    // Members are constructed in the order they are declared, so this must stay above the stores
    // that are built from it.
    TProfile Profile;
    ProfileStore m_store{Profile};
    CommandStore m_commands{Profile};
};

// Runs before every data row, not just once per test function, so each row begins in a new
// directory with no command file. The scratch directory has to exist before the profile directory
// is made. The last line disarms a fault that an earlier row may have set without reaching a
// rewrite.
void TestCommandFile::init()
{
    m_dir = std::make_unique<ScratchDir>();
    QVERIFY(m_dir->isValid());
    QVERIFY(ScratchDir::makeProfileDir());
    Profile = MakeProfile("home", "irc.example", 6667, "bot", "#home");
    FailNextReplaceAt(std::nullopt);
}

void TestCommandFile::cleanup()
{
    m_dir.reset();
}

void TestCommandFile::lines_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArrayList>("lines");

    QTest::newRow("CR LF") << QByteArray("C!a\r\nMx\r\n") << QByteArrayList{"C!a", "Mx"};
    QTest::newRow("bare LF") << QByteArray("C!a\nMx\n") << QByteArrayList{"C!a", "Mx"};
    QTest::newRow("no final line end") << QByteArray("C!a\r\nMx") << QByteArrayList{"C!a", "Mx"};
    // A CR is dropped wherever it stands and does not split a line: "C!a", CR, "b" is read as the
    // one line "C!ab".
    QTest::newRow("lone CR dropped") << QByteArray("C!a\rb\r\nM\rx\r\n") << QByteArrayList{"C!ab", "Mx"};
    QTest::newRow("CR CR LF") << QByteArray("Mx\r\r\n") << QByteArrayList{"Mx"};
    // What follows the last line feed counts as a line of its own even if only a CR is there; once
    // that is dropped an empty line remains. Without the CR there would be one line, not two.
    QTest::newRow("lone CR at the end") << QByteArray("Mx\r\n\r") << QByteArrayList{"Mx", ""};
    QTest::newRow("empty lines") << QByteArray("\r\n\nC!a\r\n\r\n") << QByteArrayList{"", "", "C!a", ""};
    QTest::newRow("empty content") << QByteArray("") << QByteArrayList();
    QTest::newRow("one line feed") << QByteArray("\n") << QByteArrayList{""};
    // Bytes() is needed here because a QByteArray made from a plain literal stops at the first
    // NUL.
    QTest::newRow("NUL kept") << Bytes("C!\0a\nM\0\n")
                              << QByteArrayList{Bytes("C!\0a"), Bytes("M\0")};
    QTest::newRow("high bytes kept") << QByteArray("C\xE4\xFF\n") << QByteArrayList{"C\xE4\xFF"};
}

void TestCommandFile::lines()
{
    QFETCH(QByteArray, content);
    QFETCH(QByteArrayList, lines);
    QCOMPARE(CommandFileLines(content), lines);
}

// Travels through the table as an int and is cast back in operations().
enum class Op { List, Show, Add, Replace, Delete };

void TestCommandFile::operations_data()
{
    // Null and empty mean different things in this column: a null array writes no file at all,
    // while "" writes a file of zero bytes, as in the "add: empty file" row.
    QTest::addColumn<QByteArray>("before"); // null: no command file
    QTest::addColumn<int>("op");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArrayList>("replyLines");
    QTest::addColumn<int>("listCount");
    QTest::addColumn<QByteArrayList>("shown"); // list and show
    QTest::addColumn<bool>("found");           // replace and delete
    QTest::addColumn<QByteArray>("after");     // null: no command file

    const QByteArray none;
    const QByteArray two = "C!a\r\nMa1\r\nMa2\r\nC!b\r\nMb1\r\n";
    // Read as eight lines: an empty one, "C!a", "Ma1", an empty one, "X note", "C!bz", "Mb1" and a
    // bare "C", which is a command with empty text.
    const QByteArray mixed = "\r\nC!a\nMa1\r\n\r\nX note\r\nC!b\rz\r\nMb1\nC\r\n";
    // Three of the four headers match "!d" when case is ignored. The second stands right behind
    // the first block, so it is the line that ends that block's run of M lines, and the operations
    // on "!d" do not test it as a header again. The last one comes after another command and is
    // matched.
    const QByteArray adjacent = "C!d\r\nM1\r\nC!D\r\nM2\r\nC!e\r\nM3\r\nC!d\r\nM4\r\n";

    // Gives all rows one column order. Columns that an operation does not use are filled with
    // neutral values, and operations() does not compare them.
    auto row = [](const char *name, const QByteArray &before, Op op, const QByteArray &text,
                  const QByteArrayList &replyLines, int listCount, const QByteArrayList &shown, bool found,
                  const QByteArray &after) {
        QTest::newRow(name) << before << int(op) << text << replyLines << listCount << shown << found << after;
    };

    // List
    row("list: no file", none, Op::List, {}, {}, 0, {"!info"}, false, none);
    // "!info" heads the list whether or not a file exists, so a list of n entries stands for n - 1
    // stored headers.
    row("list: file order", two, Op::List, {}, {}, 0, {"!info", "!a", "!b"}, false, two);
    row("list: mixed line ends, notes, bare C", mixed, Op::List, {}, {}, 0, {"!info", "!a", "!bz", ""}, false, mixed);
    row("list: case kept", "C!Rules\r\n", Op::List, {}, {}, 0, {"!info", "!Rules"}, false, "C!Rules\r\n");
    // Listing takes every header line, so "!D" appears here although show, replace and delete pass
    // over it in the same file.
    row("list: header after a run listed", adjacent, Op::List, {}, {}, 0, {"!info", "!d", "!D", "!e", "!d"}, false,
        adjacent);

    // Show
    row("show: no file", none, Op::Show, "!a", {}, 0, {}, false, none);
    row("show: lines in order", two, Op::Show, "!A", {}, 0, {"a1", "a2"}, false, two);
    row("show: absent", two, Op::Show, "!c", {}, 0, {}, false, two);
    row("show: whole text compared", two, Op::Show, "!a ", {}, 0, {}, false, two);
    row("show: empty reply line", "C!x\r\nM\r\nMy\r\n", Op::Show, "!x", {}, 0, {"", "y"}, false, "C!x\r\nM\r\nMy\r\n");
    // Collects "1" from the first block, passes over "C!D" with its "M2", and goes on to the last
    // block for "4". Show gathers from several blocks, where CommandReply() answers from the first
    // match only.
    row("show: adjacent duplicate not reached, later one is", adjacent, Op::Show, "!d", {}, 0, {"1", "4"}, false,
        adjacent);
    // The M line behind the empty line belongs to no command, so the reply is empty although the
    // header was found.
    row("show: empty line ends the run", "C!x\r\n\r\nMy\r\n", Op::Show, "!x", {}, 0, {}, false, "C!x\r\n\r\nMy\r\n");
    row("show: bare LF and lone CR", mixed, Op::Show, "!BZ", {}, 0, {"b1"}, false, mixed);

    // Add
    row("add: makes the file", none, Op::Add, "!rules", {"be nice", "", "no spam"}, 0, {}, true,
        "C!rules\r\nMbe nice\r\nM\r\nMno spam\r\n");
    row("add: appends", two, Op::Add, "!c", {"c1"}, 0, {}, true, two + "C!c\r\nMc1\r\n");
    row("add: no reply lines", two, Op::Add, "!c", {}, 0, {}, true, two + "C!c\r\n");
    row("add: same text again", two, Op::Add, "!A", {"x"}, 0, {}, true, two + "C!A\r\nMx\r\n");
    row("add: !info stored", none, Op::Add, "!info", {"mine"}, 0, {}, true, "C!info\r\nMmine\r\n");
    // The old last line has to be ended first, or the new header would be glued to it as "Ma1C!c"
    // and the command would be lost.
    row("add: last line without its end", "C!a\r\nMa1", Op::Add, "!c", {"c1"}, 0, {}, true,
        "C!a\r\nMa1\r\nC!c\r\nMc1\r\n");
    row("add: file ends with bare LF", "C!a\nMa1\n", Op::Add, "!c", {"c1"}, 0, {}, true, "C!a\nMa1\nC!c\r\nMc1\r\n");
    // Only a line feed ends a line, so a final CR still gets a CR LF behind it. The spare CR does
    // no harm, since reading drops it.
    row("add: file ends with lone CR", "C!a\r\nMa1\r", Op::Add, "!c", {}, 0, {}, true, "C!a\r\nMa1\r\r\nC!c\r\n");
    // CR and LF are taken out of the texts, so a text cannot start a line of its own: "!a", CR LF,
    // "Cx" is stored as the single header "C!aCx" and not as two commands.
    row("add: line ends in the texts dropped", none, Op::Add, "!a\r\nCx", {"1\n2", "3\r"}, 0, {}, true,
        "C!aCx\r\nM12\r\nM3\r\n");
    row("add: empty file", "", Op::Add, "!a", {"1"}, 0, {}, true, "C!a\r\nM1\r\n");

    // Replace
    row("replace: no file", none, Op::Replace, "!a", {"x"}, 0, {}, false, none);
    row("replace: first block", two, Op::Replace, "!a", {"new"}, 0, {}, true, "C!a\r\nMnew\r\nC!b\r\nMb1\r\n");
    row("replace: last block, no extra line", two, Op::Replace, "!B", {"n1", "n2"}, 0, {}, true,
        "C!a\r\nMa1\r\nMa2\r\nC!b\r\nMn1\r\nMn2\r\n");
    row("replace: header kept as stored", "C!Rules\r\nMold\r\n", Op::Replace, "!rules", {"new"}, 0, {}, true,
        "C!Rules\r\nMnew\r\n");
    row("replace: no lines", two, Op::Replace, "!a", {}, 0, {}, true, "C!a\r\nC!b\r\nMb1\r\n");
    // The result is true although "!z" is not in the file. In the replace and delete rows false
    // comes only with a missing file, so a caller cannot read true as proof that the command
    // existed.
    row("replace: absent rewrites the same lines", two, Op::Replace, "!z", {"x"}, 0, {}, true, two);
    // A rewrite puts out every line again with CR LF and without lone CRs, also in blocks it does
    // not change. Adding, in contrast, leaves the old bytes as they are.
    row("replace: line ends become CR LF", mixed, Op::Replace, "!a", {"n"}, 0, {}, true,
        "\r\nC!a\r\nMn\r\n\r\nX note\r\nC!bz\r\nMb1\r\nC\r\n");
    row("replace: adjacent duplicate kept, later one replaced", adjacent, Op::Replace, "!d", {"n"}, 0, {}, true,
        "C!d\r\nMn\r\nC!D\r\nM2\r\nC!e\r\nM3\r\nC!d\r\nMn\r\n");
    // The run of "!x" ends at the empty line at once, so there is no old reply line to drop: "Mn"
    // goes in behind the header, and the stray "My" is copied.
    row("replace: empty lines copied", "\r\nC!x\r\n\r\nMy\r\n\r\n", Op::Replace, "!x", {"n"}, 0, {}, true,
        "\r\nC!x\r\nMn\r\n\r\nMy\r\n\r\n");
    row("replace: no final line end", "C!a\r\nMa1", Op::Replace, "!a", {"n"}, 0, {}, true, "C!a\r\nMn\r\n");
    row("replace: line ends in the new lines dropped", two, Op::Replace, "!b", {"x\r\nC!evil"}, 0, {}, true,
        "C!a\r\nMa1\r\nMa2\r\nC!b\r\nMxC!evil\r\n");

    // Delete
    row("delete: no file", none, Op::Delete, "!a", {}, 2, {}, false, none);
    // The count passed in is that of the shown list, "!info" included: two stored commands make
    // three.
    row("delete: first block", two, Op::Delete, "!a", {}, 3, {}, true, "C!b\r\nMb1\r\n");
    row("delete: last block", two, Op::Delete, "!b", {}, 3, {}, true, "C!a\r\nMa1\r\nMa2\r\n");
    // With a count of two the deleted command was the last one, and the file itself goes instead
    // of staying behind empty.
    row("delete: only command, list of two, removes the file", "C!a\r\nMa1\r\n", Op::Delete, "!A", {}, 2, {}, true,
        none);
    // The same single command with a count of three: the file stays and keeps the lines that
    // belong to no command.
    row("delete: only command, larger list count keeps the file", "\r\nC!a\r\nMa1\r\nX\r\n", Op::Delete, "!a", {}, 3,
        {}, true, "\r\nX\r\n");
    // A count of two is not enough to remove the file; a command must also have matched, or a
    // mistyped text would delete the one command left.
    row("delete: absent, list of two, file unchanged", "C!a\r\nMa1\r\n", Op::Delete, "!z", {}, 2, {}, true,
        "C!a\r\nMa1\r\n");
    // The first and last blocks go. "C!D" ends the first deleted run and is copied with its reply
    // line, as in the replace row above.
    row("delete: adjacent duplicate kept, later one removed", adjacent, Op::Delete, "!d", {}, 5, {}, true,
        "C!D\r\nM2\r\nC!e\r\nM3\r\n");
    row("delete: empty lines copied", "\r\nC!x\r\n\r\nMy\r\n", Op::Delete, "!x", {}, 3, {}, true, "\r\n\r\nMy\r\n");
    row("delete: line ends become CR LF", mixed, Op::Delete, "!bz", {}, 4, {}, true,
        "\r\nC!a\r\nMa1\r\n\r\nX note\r\nC\r\n");
}

void TestCommandFile::operations()
{
    QFETCH(QByteArray, before);
    QFETCH(int, op);
    QFETCH(QByteArray, text);
    QFETCH(QByteArrayList, replyLines);
    QFETCH(int, listCount);
    QFETCH(QByteArrayList, shown);
    QFETCH(bool, found);
    QFETCH(QByteArray, after);

    // init() has left the directory empty, so skipping the write is all it takes to test without a
    // file.
    if (!before.isNull())
        QVERIFY(WriteBytes(mao(), before));
    switch (Op(op)) {
    case Op::List:
        QCOMPARE(m_commands.LoadCommandList(), shown);
        break;
    case Op::Show:
        QCOMPARE(m_commands.ShowCommand(text), shown);
        break;
    // Checked through the file content alone.
    case Op::Add:
        m_commands.AddCommand(text, replyLines);
        break;
    case Op::Replace:
        QCOMPARE(m_commands.ReplaceCommand(text, replyLines), found);
        break;
    case Op::Delete:
        QCOMPARE(m_commands.DeleteCommand(text, listCount), found);
        break;
    }
    // QByteArray compares null and empty as equal, so this line cannot tell a missing file from an
    // empty one. The directory listing below does that.
    QCOMPARE(ReadBytes(mao()), after);
    QVERIFY(!QFileInfo::exists(tmp()));
    // Nothing left behind beside the file; a new command's options (home.opt)
    // are the options test's.
    QStringList files = QDir(ProfileDir()).entryList(QDir::Files | QDir::Hidden);
    // removeOne() does nothing when the name is not in the list, so rows that create no options
    // file pass as well.
    files.removeOne(QStringLiteral("home.opt"));
    QCOMPARE(files, after.isNull() ? QStringList() : QStringList{QStringLiteral("home.mao")});
}

void TestCommandFile::responder_data()
{
    QTest::addColumn<QByteArray>("content"); // null: no command file
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArrayList>("reply");

    const QByteArray hi = "C!hi\r\nMhello\r\nM\r\nMbye\r\n";
    QTest::newRow("!HI: hello, empty, bye") << hi << QByteArray("!HI") << QByteArrayList{"hello", "", "bye"};
    QTest::newRow("no file") << QByteArray() << QByteArray("!hi") << QByteArrayList();
    QTest::newRow("no match") << hi << QByteArray("!hello") << QByteArrayList();
    QTest::newRow("whole text") << hi << QByteArray("!hi there") << QByteArrayList();
    // A bare "C" is a header with empty text, so an empty message finds it. Without such a line it
    // gets no reply, as a later row shows.
    QTest::newRow("empty text matches a bare C") << QByteArray("C\r\nMx\r\n") << QByteArray("") << QByteArrayList{"x"};
    // Only the first matching block answers; "2" from the second header is not added.
    QTest::newRow("first of duplicates") << QByteArray("C!d\r\nM1\r\nC!D\r\nM2\r\n") << QByteArray("!d")
                                         << QByteArrayList{"1"};
    QTest::newRow("header right after a run") << QByteArray("C!a\r\nMx\r\nC!b\nMy") << QByteArray("!b")
                                              << QByteArrayList{"y"};
    QTest::newRow("empty line ends the run") << QByteArray("C!x\r\nM1\r\n\r\nM2\r\n") << QByteArray("!x")
                                             << QByteArrayList{"1"};
    QTest::newRow("header without lines") << QByteArray("C!x\r\nC!y\r\nMy\r\n") << QByteArray("!x")
                                          << QByteArrayList();
    // "Mstray" follows a line that is no header, so it is part of no reply.
    QTest::newRow("notes skipped") << QByteArray("Xx\r\nMstray\r\n\r\nC!x\r\nM1\r\n") << QByteArray("!x")
                                   << QByteArrayList{"1"};
    QTest::newRow("stored !info") << QByteArray("C!info\r\nMmine\r\n") << QByteArray("!info")
                                  << QByteArrayList{"mine"};
    QTest::newRow("stored case answers any case") << QByteArray("C!Rules\r\nM1\r\n") << QByteArray("!rULES")
                                                  << QByteArrayList{"1"};
    // 0xC4 and 0xE4 are the upper and lower case of one Latin-1 letter, so ignoring case must
    // reach beyond ASCII.
    QTest::newRow("latin-1 case") << QByteArray("C!\xC4\r\nM1\r\n") << QByteArray("!\xE4") << QByteArrayList{"1"};
    QTest::newRow("lone CRs in the header dropped") << QByteArray("\rC!\rx\r\nM\r1\r\n") << QByteArray("!x")
                                                   << QByteArrayList{"1"};
    QTest::newRow("NUL in text") << Bytes("C!\0x\r\nM1\r\n") << Bytes("!\0X")
                                 << QByteArrayList{"1"};
    // Texts turned away by length and first byte before the lookup.
    const QByteArray two = "C!ab\r\nMab\r\nCxyz\r\nMxyz\r\n";
    QTest::newRow("same length, other first byte") << two << QByteArray("?ab") << QByteArrayList();
    QTest::newRow("first byte of another command, other length") << two << QByteArray("!a") << QByteArrayList();
    // Any early check on the first byte has to ignore case as the full comparison does, or "XYZ"
    // would be turned away before "xyz" is looked at.
    QTest::newRow("first byte in the other case") << two << QByteArray("XYZ") << QByteArrayList{"xyz"};
    QTest::newRow("latin-1 first byte in the other case") << QByteArray("C\xE9t\xE9\r\nMsummer\r\n")
                                                          << QByteArray("\xC9T\xC9") << QByteArrayList{"summer"};
    QTest::newRow("empty text, no bare C") << two << QByteArray("") << QByteArrayList();
    const QByteArray longText(300, 'w');
    const QByteArray longFile = "C" + longText + "\r\nMlong\r\nC!ab\r\nMab\r\n";
    QTest::newRow("long stored text") << longFile << longText.toUpper() << QByteArrayList{"long"};
    QTest::newRow("long text of another length") << longFile << QByteArray(400, 'w') << QByteArrayList();
    // 300 bytes with the right first byte, so neither length nor first byte rules it out. Only
    // comparing to the very end does.
    QTest::newRow("long text, last byte off") << longFile << QByteArray(299, 'w') + 'x' << QByteArrayList();
}

// Puts each question to two implementations, the store's reply and a plain scan of the same bytes,
// and holds both to the expected lines. A change to the matching rules has to be made in both.
void TestCommandFile::responder()
{
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, text);
    QFETCH(QByteArrayList, reply);

    if (!content.isNull())
        QVERIFY(WriteBytes(mao(), content));
    QCOMPARE(m_commands.CommandReply(text), reply);
    // The index answers as a plain scan of the file does.
    QCOMPARE(FirstReplyIn(content, text), reply);
}

void TestCommandFile::faults_data()
{
    QTest::addColumn<int>("step");
    QTest::addColumn<bool>("remove");
    QTest::addColumn<QString>("message"); // <tmp>: the temporary file, <mao>: the command file

    // One entry for each step of a file replacement, in the order they happen. Every message names
    // the step and the file, then the system's error text.
    const struct {
        ReplaceStep step;
        const char *name;
        const char *message;
    } steps[] = {
        {ReplaceStep::Open, "open", "Cannot create <tmp>: Input/output error"},
        {ReplaceStep::Write, "write", "Cannot write <tmp>: Input/output error"},
        {ReplaceStep::Flush, "flush", "Cannot flush <tmp>: Input/output error"},
        {ReplaceStep::Close, "close", "Cannot close <tmp>: Input/output error"},
        {ReplaceStep::Rename, "rename", "Cannot rename <tmp> to <mao>: Input/output error"},
    };
    for (const auto &s : steps) {
        // Five steps, each met by a replace and by a delete, make ten rows.
        for (bool remove : {false, true}) {
            QTest::addRow("%s %s", remove ? "delete" : "replace", s.name)
                << int(s.step) << remove << QString::fromLatin1(s.message);
        }
    }
}

void TestCommandFile::faults()
{
    QFETCH(int, step);
    QFETCH(bool, remove);
    QFETCH(QString, message);

    const QByteArray before = "C!a\r\nMold\r\nC!b\r\nMb\r\n";
    QVERIFY(WriteBytes(mao(), before));
    // Asked before the fault so that the same question afterwards shows whether a failed rewrite
    // disturbs what the store answers.
    QCOMPARE(m_commands.CommandReply("!a"), QByteArrayList{"old"});

    // Arms the fault just before the call under test; the file written above is already in place.
    FailNextReplaceAt(ReplaceStep(step));
    try {
        if (remove)
            m_commands.DeleteCommand("!a", 2);
        else
            m_commands.ReplaceCommand("!a", {"new"});
        // Reached only when the call returned normally, which would hide a lost change from the
        // caller.
        QFAIL("the failure was not reported");
    } catch (const AppError &e) {
        // Paths as the system spells them ('\\' on Windows).
        QCOMPARE(e.message(), message.replace(QStringLiteral("<tmp>"), QDir::toNativeSeparators(tmp()))
                                  .replace(QStringLiteral("<mao>"), QDir::toNativeSeparators(mao())));
    }
    // The old file is whole and in use, nothing else is left behind.
    QCOMPARE(ReadBytes(mao()), before);
    // Holds for every step, including the rename, where the temporary file was already complete
    // and has to be removed again.
    QVERIFY(!QFileInfo::exists(tmp()));
    QCOMPARE(m_commands.CommandReply("!a"), QByteArrayList{"old"});
    QCOMPARE(m_commands.LoadCommandList(), (QByteArrayList{"!info", "!a", "!b"}));

    // The seam fails one rewrite only: the next one goes through.
    QVERIFY(m_commands.ReplaceCommand("!a", {"new"}));
    QCOMPARE(ReadBytes(mao()), QByteArray("C!a\r\nMnew\r\nC!b\r\nMb\r\n"));
    QCOMPARE(m_commands.CommandReply("!a"), QByteArrayList{"new"});
}

void TestCommandFile::staleTemporaryFileOverwritten()
{
    QVERIFY(WriteBytes(mao(), "C!a\r\nMold\r\n"));
    // Left by a rewrite that was killed: longer than the new content.
    QVERIFY(WriteBytes(tmp(), QByteArray(4096, 'Z')));
    QVERIFY(m_commands.ReplaceCommand("!a", {"new"}));
    QCOMPARE(ReadBytes(mao()), QByteArray("C!a\r\nMnew\r\n"));
    QVERIFY(!QFileInfo::exists(tmp()));
}

// The rewrite renames a newly made file over the old one, and a new file does not take over the
// old one's rights. They have to be carried across, or a file private to its owner could become
// readable to others.
void TestCommandFile::rewriteKeepsAccessRights()
{
    const QFile::Permissions rights = QFile::ReadOwner | QFile::WriteOwner;
    QVERIFY(WriteBytes(mao(), "C!a\r\nMold\r\n"));
    QVERIFY(QFile::setPermissions(mao(), rights));
    QVERIFY(m_commands.ReplaceCommand("!a", {"new"}));
    // QFile::permissions() also reports what the current user may do, in separate flags. The mask
    // leaves these out, so that only owner, group and others are compared.
    const QFile::Permissions everyone = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
        | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
#ifdef Q_OS_WIN
    // Windows has one set of rights, shown for owner, group and others alike:
    // the file stays writable.
    QCOMPARE(QFile::permissions(mao()) & everyone,
             rights | QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther);
#else
    QCOMPARE(QFile::permissions(mao()) & everyone, rights);
#endif
}

QTEST_GUILESS_MAIN(TestCommandFile)
#include "tst_commandfile.moc"
