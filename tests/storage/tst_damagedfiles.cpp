// SPDX-License-Identifier: GPL-3.0-or-later
#include "StorageTestSupport.h"

#include "common/AppError.h"
#include "storage/CommandFile.h"
#include "storage/ProfileFile.h"

#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>

// Files that another program or a broken disk left: every operation either
// does its work or reports an error, and never loses a record or line it did
// not touch. Expected results come from small oracles written here, not from
// the code under test.
class TestDamagedFiles : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void randomProfileFiles();
    void commandFiles_data();
    void commandFiles();

private:
    std::unique_ptr<ScratchDir> m_dir;
    // Stands before the two stores because members are initialised in declaration order and both
    // stores are built on it. The tests put input into this object and read results out of it, so
    // it is reset by assignment and not replaced.
    TProfile Profile;
    ProfileStore m_store{Profile};
    CommandStore m_commands{Profile};
};

void TestDamagedFiles::init()
{
    m_dir = std::make_unique<ScratchDir>();
    QVERIFY(m_dir->isValid());
    QVERIFY(ScratchDir::makeProfileDir());
    Profile = TProfile();
}

void TestDamagedFiles::cleanup()
{
    m_dir.reset();
}

// --- profile file oracle: the table read by hand ---

static QByteArray nameIn(const QByteArray &record)
{
    // The first byte gives the length, and damage can make it anything up to 255; the field holds
    // 50 bytes, so 200 counts as 50. The cast keeps bytes above 127 from turning negative where
    // char is signed.
    const int length = qMin(int(static_cast<unsigned char>(record[0])), 50);
    return record.mid(1, length);
}

static TProfile profileIn(const QByteArray &record)
{
    const auto text = [&record](int offset, int max) {
        return record.mid(offset + 1, qMin(int(static_cast<unsigned char>(record[offset])), max));
    };
    // The strings have their length bytes at 0, 51, 104 and 125, and the port lies at 102, low
    // byte first: 6697 is stored as 0x29 0x1A, that is 41 + 26 * 256. The last string ends at byte
    // 150, so byte 151 is not read.
    return MakeProfile(text(0, 50), text(51, 50),
                       quint16(static_cast<unsigned char>(record[102]) | (static_cast<unsigned char>(record[103]) << 8)),
                       text(104, 20), text(125, 25));
}

static bool sameName(const QByteArray &a, const QByteArray &b)
{
    // Compared as Latin-1 text, so that case is ignored beyond ASCII too: 0xC4 and 0xE4 count as
    // the same letter.
    return QString::fromLatin1(a).toLower() == QString::fromLatin1(b).toLower();
}

static int firstMatch(const QByteArrayList &records, const QByteArray &name)
{
    // Where a name occurs twice the first record wins, and the store is held to the same choice.
    for (int i = 0; i < records.size(); ++i) {
        if (sameName(nameIn(records[i]), name))
            return i;
    }
    return -1;
}

static bool unsafeName(const QByteArray &name)
{
    if (name == "." || name == "..")
        return true;
    for (char c : name) {
        // Without the cast, 0xC4 would be negative where char is signed, fall below 0x20 and be
        // refused.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || byte < 0x20 || byte == 0x7F)
            return true;
#ifdef Q_OS_WIN
        // Windows refuses these in a file name as well.
        if (QByteArrayView(":*?\"<>|").contains(c))
            return true;
#endif
    }
#ifdef Q_OS_WIN
    // And a device's name, whatever extension follows.
    const QString stem = QString::fromLatin1(name).section(u'.', 0, 0).trimmed().toLower();
    // Applied to the part before the first dot, trimmed and in lower case, so "Nul .x" is refused.
    // The anchors demand the whole stem, so "console" is not.
    static const QRegularExpression device(QStringLiteral("^(con|prn|aux|nul|com[1-9]|lpt[1-9])$"));
    if (device.match(stem).hasMatch())
        return true;
#endif
    return false;
}

static QByteArray randomBytes(QRandomGenerator &random, int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (char &c : bytes)
        c = static_cast<char>(random.bounded(256));
    return bytes;
}

// A record as damage leaves it: any length bytes, any bytes in the strings;
// now and then a plain readable name so that names match and case differs.
static QByteArray randomRecord(QRandomGenerator &random)
{
    QByteArray record = randomBytes(random, 152);
    if (random.bounded(2)) {
        // Five names for up to ten records make duplicates within one file likely.
        const QByteArray names[] = {"alpha", "Beta", "GAMMA", "\xC4rger", "x"};
        const QByteArray name = names[random.bounded(5)];
        // The length byte and the name's own bytes are replaced, while random bytes stay behind
        // them, so code that reads past the length gets garbage.
        record[0] = static_cast<char>(name.size());
        record.replace(1, name.size(), name);
    }
    return record;
}

static QByteArray flipCase(QRandomGenerator &random, const QByteArray &name)
{
    QString text = QString::fromLatin1(name);
    for (QChar &c : text)
        c = random.bounded(2) ? c.toUpper() : c.toLower();
    const QByteArray flipped = text.toLatin1();
    // Upper-casing leaves Latin-1 for a few letters (such as 0xFF): keep those as stored.
    return (flipped.size() == name.size() && !flipped.contains('?')) ? flipped : name;
}

void TestDamagedFiles::randomProfileFiles()
{
    // A new seed in each run brings new files. It is logged and repeated in the failure messages;
    // put it here in place of the generated one to replay a run.
    const quint32 seed = QRandomGenerator::global()->generate();
    qInfo("seed %u", seed);
    QRandomGenerator random(seed);
    const QString path = ProfilePath(QStringLiteral("profiles.dat"));

    for (int round = 0; round < 400; ++round) {
        QByteArrayList records;
        const int count = random.bounded(11);
        for (int i = 0; i < count; ++i)
            records.append(randomRecord(random));
        // 0 to 151 bytes, less than a record: the rest of one that was cut off.
        const QByteArray tail = randomBytes(random, random.bounded(152));
        const QByteArray file = records.join() + tail;
        QVERIFY(WriteBytes(path, file));

        // A name: one of the records' (case changed), or a fresh one.
        QByteArray name = "fresh" + QByteArray::number(round);
        if (count > 0 && random.bounded(4) != 0)
            name = flipCase(random, nameIn(records[random.bounded(count)]));
        // Searched afresh and not taken from the index picked above, because an earlier record may
        // bear the same name and be the one that is found.
        const int match = firstMatch(records, name);
        // A recognisable profile: where an operation finds nothing or is refused, Profile must
        // still equal it.
        const TProfile before = MakeProfile("before", "b", 1);
        Profile = before;

        const int op = random.bounded(5);
        const QByteArray context = "round " + QByteArray::number(round) + " op " + QByteArray::number(op) + " seed "
            + QByteArray::number(seed);
        switch (op) {
        case 0: { // list
            // The names come in file order, duplicates and damaged ones included, and the cut-off
            // tail adds none.
            const std::optional<QByteArrayList> names = m_store.LoadProfileList();
            QVERIFY2(names.has_value(), context.constData());
            QByteArrayList expected;
            for (const QByteArray &record : records)
                expected.append(nameIn(record));
            QVERIFY2(*names == expected, context.constData());
            QVERIFY2(ReadBytes(path) == file, context.constData());
            break;
        }
        case 1: { // load
            // A stored name can be loaded even where unsafeName would reject it; in this test that
            // check matters for creating alone.
            QVERIFY2(m_store.LoadProfile(name) == (match >= 0), context.constData());
            QVERIFY2(Profile == (match >= 0 ? profileIn(records[match]) : before), context.constData());
            QVERIFY2(ReadBytes(path) == file, context.constData());
            break;
        }
        case 2: { // create
            const bool answer = random.bounded(2);
            if (unsafeName(name)) {
                // The callback would say yes, so the refusal cannot stem from the answer.
                QVERIFY_THROWS_EXCEPTION(AppError, m_store.CreateProfile(name, [] { return true; }));
                QVERIFY2(ReadBytes(path) == file, context.constData());
                QVERIFY2(Profile == before, context.constData());
                break;
            }
            bool asked = false;
            // The question is asked when a record of that name exists and not otherwise. Answering
            // no leaves file and profile as they were.
            const bool created = m_store.CreateProfile(name, [&] { asked = true; return answer; });
            QVERIFY2(asked == (match >= 0), context.constData());
            QByteArray expected = file;
            // A new record goes directly behind the last whole one, in place of the tail, so that
            // it starts at a multiple of 152: three records and 40 stray bytes become 608 bytes.
            // Overwriting a record leaves the tail alone.
            if (match < 0)
                expected = records.join() + Record(name.left(50));
            else if (answer)
                expected.replace(match * 152, 152, Record(name.left(50)));
            QVERIFY2(created == (match < 0 || answer), context.constData());
            QVERIFY2(ReadBytes(path) == expected, context.constData());
            QVERIFY2(Profile == (created ? MakeProfile(name.left(50)) : before), context.constData());
            break;
        }
        case 3: { // delete
            QVERIFY2(m_store.DeleteProfile(name) == (match >= 0), context.constData());
            QByteArray expected = file;
            if (match >= 0 && count == 1) {
                expected = QByteArray();
            } else if (match >= 0) {
                QByteArrayList left = records;
                // The last record moves into the gap, so A B C D without B becomes A D C. The tail
                // is dropped as well.
                left[match] = left.last();
                left.removeLast();
                expected = left.join();
            }
            QVERIFY2(ReadBytes(path) == expected, context.constData());
            QVERIFY2(Profile == before, context.constData());
            break;
        }
        case 4: { // save
            Profile = MakeProfile(name, "saved.example", 6697, "n", "#c");
            // Saving finds the record by name whatever its case and stores the new spelling, but
            // does not create a missing record.
            if (match < 0) {
                QVERIFY_THROWS_EXCEPTION(AppError, m_store.SaveProfile());
                QVERIFY2(ReadBytes(path) == file, context.constData());
            } else {
                m_store.SaveProfile();
                QByteArray expected = file;
                expected.replace(match * 152, 152, Record(name, "saved.example", 6697, "n", "#c"));
                QVERIFY2(ReadBytes(path) == expected, context.constData());
            }
            break;
        }
        }
    }
}

// --- command file oracle: lines cut at LF, every CR dropped ---

static QByteArrayList oracleLines(const QByteArray &content)
{
    // split gives at least one piece even for empty content, so last() is valid. A final LF leaves
    // an empty piece behind it, which is no line and is removed.
    QByteArrayList lines = content.split('\n');
    if (lines.last().isEmpty())
        lines.removeLast();
    // CRs inside a line go too: "\rC!a\r\rMx\r" becomes the single line "C!aMx".
    for (QByteArray &line : lines)
        line.replace("\r", "");
    return lines;
}

static QByteArray oracleJoin(const QByteArrayList &lines)
{
    QByteArray out;
    for (const QByteArray &line : lines)
        out += line + "\r\n";
    return out;
}

void TestDamagedFiles::commandFiles_data()
{
    // Each file is before + the block of "!known" + after; before holds no
    // header of "!known", after starts with an empty line.
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");

    const QByteArray mib(1 << 20, 'x');
    QTest::newRow("NUL bytes") << Bytes("C\0\0\r\nM\0x\r\n\0\0\0\n") << Bytes("\r\nC!o\0\r\nM\0\r\n");
    QTest::newRow("1 MiB lines") << QByteArray("C!big\r\nM" + mib + "\r\nC" + mib + "\r\n")
                                 << QByteArray("\r\n" + mib + "y");
    QTest::newRow("lone CRs") << QByteArray("\rC!a\r\rMx\r") << QByteArray("\r\n\r\r\rM\r");
    // The file's last line is left open here, so adding a command must end it first.
    QTest::newRow("no final line end") << QByteArray("C!a\r\nMa") << QByteArray("\r\nC!z\r\nMz");
    QTest::newRow("only line feeds") << QByteArray("\n\n\n\n") << QByteArray("\n\n");
    QTest::newRow("reply lines without a header") << QByteArray("M1\r\nM2\r\n") << QByteArray("\r\nM3\r\nM4");

    QByteArray many;
    // These blocks stand both before and after the known one, so finding it means passing 100,000
    // others.
    for (int i = 0; i < 100000; ++i)
        many += "C!cmd" + QByteArray::number(i) + "\r\nMreply " + QByteArray::number(i) + "\r\n";
    QTest::newRow("100,000 blocks") << many << QByteArray("\r\n" + many);

    QRandomGenerator random(7);
    QByteArray garbage = randomBytes(random, 64 * 1024);
    // A chance "!known" is altered without changing the length, since an earlier header of that
    // name would be found first.
    garbage.replace("!known", "!kn0wn");
    QTest::newRow("random bytes") << garbage << QByteArray("\r\n" + randomBytes(random, 4096).replace("!known", "!kn0wn"));
}

void TestDamagedFiles::commandFiles()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);

    Profile = MakeProfile("home", "s", 1, "n", "#c");
    const QString mao = ProfilePath(QStringLiteral("home.mao"));
    // The LF ends whatever line before left open. The bare M is an empty reply line and must not
    // be taken for the end of the block; the empty line at the start of after ends it.
    const QByteArray content = before + "\nC!known\r\nMk1\r\nM\r\nMk3\r\n" + after;
    const QByteArrayList lines = oracleLines(content);
    const QByteArrayList beforeLines = oracleLines(before + "\n");
    const QByteArrayList afterLines = oracleLines(after);

    QVERIFY(WriteBytes(mao, content));
    QCOMPARE(m_commands.CommandReply("!KNOWN"), (QByteArrayList{"k1", "", "k3"}));
    QCOMPARE(m_commands.ShowCommand("!Known"), (QByteArrayList{"k1", "", "k3"}));
    QVERIFY(m_commands.CommandReply("!absent").isEmpty());
    // "!info" heads the list without being in the file. After it, a line counts as a header by its
    // first letter, even with garbage or nothing behind the C.
    QByteArrayList names{"!info"};
    for (const QByteArray &line : lines) {
        if (line.startsWith('C'))
            names.append(line.mid(1));
    }
    QCOMPARE(m_commands.LoadCommandList(), names);
    if (QByteArray(QTest::currentDataTag()) == "100,000 blocks") {
        QCOMPARE(m_commands.CommandReply("!cmd99999"), QByteArrayList{"reply 99999"});
        QCOMPARE(m_commands.CommandReply("!cmd0"), QByteArrayList{"reply 0"});
    }

    m_commands.AddCommand("!added", {"a"});
    // Adding appends and leaves the old bytes as they are, lone CRs included. Content ending in
    // "Mz" first gets a line end, or the new header would stick to that line.
    const QByteArray separator = content.endsWith('\n') ? QByteArray() : QByteArray("\r\n");
    QCOMPARE(ReadBytes(mao), content + separator + "C!added\r\nMa\r\n");
    QCOMPARE(m_commands.CommandReply("!added"), QByteArrayList{"a"});

    QVERIFY(WriteBytes(mao, content));
    QVERIFY(m_commands.ReplaceCommand("!known", {"r"}));
    // Replacing rewrites the file: three reply lines shrink to one, and the other lines keep their
    // order but now end in CR LF.
    QCOMPARE(ReadBytes(mao), oracleJoin(beforeLines + QByteArrayList{"C!known", "Mr"} + afterLines));
    QCOMPARE(m_commands.CommandReply("!known"), QByteArrayList{"r"});

    QVERIFY(WriteBytes(mao, content));
    // The 3 equals the number of reply lines in the block. The header goes with them, but the
    // empty line behind the block stays.
    QVERIFY(m_commands.DeleteCommand("!known", 3));
    QCOMPARE(ReadBytes(mao), oracleJoin(beforeLines + afterLines));
    QVERIFY(m_commands.CommandReply("!known").isEmpty());
    // Neither rewrite may leave its temporary file behind.
    QVERIFY(!QFileInfo::exists(ProfilePath(QStringLiteral("home.tmp"))));
}

QTEST_GUILESS_MAIN(TestDamagedFiles)
#include "tst_damagedfiles.moc"
