// SPDX-License-Identifier: GPL-3.0-or-later
#include "StorageTestSupport.h"

#include "common/AppError.h"
#include "storage/CommandFile.h"
#include "storage/ProfileFile.h"
#include "storage/ProfileRecord.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <unistd.h>
#endif

// The system's own text for a file that is not there.
static QString missingFileText()
{
#ifdef Q_OS_WIN
    // FormatMessageW returns the count of characters written, or 0 when it fails, so a failure
    // gives an empty string. The system's messages end in a line break, which trimmed() takes off
    // before the text is compared.
    wchar_t text[256] = {};
    // The text is asked from the system because it follows the system's language. Ignoring inserts
    // matters, as no arguments are passed for placeholders in the message.
    const DWORD n = ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                     ERROR_FILE_NOT_FOUND, 0, text, 256, nullptr);
    return QString::fromWCharArray(text, int(n)).trimmed();
#else
    // The text for ENOENT as the C library gives it when messages are not translated.
    return QStringLiteral("No such file or directory");
#endif
}

// The profile file against records laid out by hand, byte for byte.
class TestProfileFile : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls init and cleanup around each test function, and around each row of a
    // data-driven one. The _data functions run before the rows' init, so they only build values
    // and touch no files.
    void init();
    void cleanup();

    void decode_data();
    void decode();
    void encode_data();
    void encode();
    void paths();

    void list_data();
    void list();
    void load_data();
    void load();
    void create_data();
    void create();
    void createWithoutProfileDir();
    void remove_data();
    void remove();
    void removeKeepsCurrentProfile();
    void save_data();
    void save();
    void saveWithoutRecordOrFile_data();
    void saveWithoutRecordOrFile();
    void unsafeNames_data();
    void unsafeNames();
    void unsafeNameMessage();
    void readOnlyFile();

private:
    // paths() shows what the tests lean on: the current directory is the scratch directory while
    // the object lives, and the earlier one is back after it ends.
    std::unique_ptr<ScratchDir> m_dir;
    // Must stay declared above the two stores, which are built from it in declaration order.
    // SaveProfile() takes no argument and writes what a test assigned here, so the stores and the
    // tests work on this one object.
    TProfile Profile;
    ProfileStore m_store{Profile};
    CommandStore m_commands{Profile};
};

using Records = QByteArrayList;

// Records follow each other without a separator, so record i starts at byte 152 * i. The tail
// stands for stray bytes too few to make a record.
static QByteArray join(const Records &records, const QByteArray &tail = {})
{
    return records.join() + tail;
}

static QByteArray fortyChars(char c)
{
    return QByteArray(40, c);
}

void TestProfileFile::init()
{
    // A new directory for each row, so no file from the row before can be found. cleanup() ends
    // the old one first; otherwise the new one would be made while the old one still held the
    // current directory.
    m_dir = std::make_unique<ScratchDir>();
    QVERIFY(m_dir->isValid());
    // Assigned, not replaced, so the stores stay bound to the same object while its content goes
    // back to the defaults.
    Profile = TProfile();
}

void TestProfileFile::cleanup()
{
    m_dir.reset();
}

void TestProfileFile::decode_data()
{
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<TProfile>("profile");

    QTest::newRow("plain") << Record("home", "irc.example.net", 6697, "bot", "#chan")
                           << MakeProfile("home", "irc.example.net", 6697, "bot", "#chan");
    QTest::newRow("empty strings, port 0") << Record("", "", 0) << MakeProfile("", "", 0);
    // 0xFF01 is 65281, stored as 01 FF. The row fails if the high byte is dropped or either byte
    // is read with a sign.
    QTest::newRow("port high byte") << Record("p", {}, 0xFF01) << MakeProfile("p", {}, 0xFF01);
    // Each string fills its field to the last byte, 50, 50, 20 and 25, so nothing but the length
    // bytes tells where one ends.
    QTest::newRow("full fields") << Record(QByteArray(50, 'n'), QByteArray(50, 's'), 1, QByteArray(20, 'k'),
                                           QByteArray(25, 'c'))
                                 << MakeProfile(QByteArray(50, 'n'), QByteArray(50, 's'), 1, QByteArray(20, 'k'),
                                                QByteArray(25, 'c'));

    // With "ab", "s", "n" and "#c" the used bytes end at 2, 52, 105 and 127. The bytes set here
    // lie behind those ends, at the borders of each field, and 151 is the last byte of the record,
    // after the channel field. None may change the result.
    QByteArray tails = Record("ab", "s", 7, "n", "#c");
    for (int i : {3, 10, 50, 54, 101, 106, 124, 128, 150, 151})
        tails[i] = '\xEE';
    QTest::newRow("bytes past the lengths ignored") << tails << MakeProfile("ab", "s", 7, "n", "#c");

    // All text is 'x', so only the length bytes decide the result. 51 and 21 are one above the
    // limits of 50 and 20. 255 and 200 are negative in a signed char, so the clamp works only when
    // the length is taken as unsigned.
    QByteArray over(152, 'x');
    over[0] = char(255);
    over[51] = char(51);
    over[102] = 0x0B;
    over[103] = 0x1A;
    over[104] = char(21);
    over[125] = char(200);
    QTest::newRow("length bytes above the maximum read as the maximum")
        << over << MakeProfile(QByteArray(50, 'x'), QByteArray(50, 'x'), 6667, QByteArray(20, 'x'), QByteArray(25, 'x'));

    // Bytes() is needed for the NUL: a QByteArray made from the plain literal would stop after
    // \xC4. The strings are counted, so a NUL or a line break inside them is ordinary content.
    QByteArray high = Record(Bytes("\xC4\x00\xFF"), Bytes("\r\n"));
    QTest::newRow("any byte in the strings") << high << MakeProfile(Bytes("\xC4\x00\xFF"), "\r\n");
}

void TestProfileFile::decode()
{
    QFETCH(QByteArray, record);
    QFETCH(TProfile, profile);
    // DecodeProfileRecord gets a bare pointer and no length, so a row of the wrong size must fail
    // here before it is read out of bounds.
    QCOMPARE(record.size(), 152);
    QCOMPARE(DecodeProfileRecord(record.constData()), profile);
}

void TestProfileFile::encode_data()
{
    QTest::addColumn<TProfile>("profile");
    QTest::addColumn<QByteArray>("record");

    // Laid out without Record(), so a mistake shared by that helper and the encoder would still
    // show. Length bytes are at 0, 51, 104 and 125, each followed by its text; the port is at 102
    // and 103. Unused bytes stay zero.
    QByteArray literal(152, '\0');
    literal[0] = 4;
    // As many bytes are put in as are taken out, here and below. Another count would shift the
    // fields behind and change the size of 152.
    literal.replace(1, 4, "Test");
    literal[51] = 3;
    literal.replace(52, 3, "srv");
    literal[102] = 0x0B; // 6667 = 0x1A0B, low byte first
    literal[103] = 0x1A;
    literal[104] = 1;
    literal[105] = 'n';
    literal[125] = 2;
    literal.replace(126, 2, "#c");
    QTest::newRow("exact bytes") << MakeProfile("Test", "srv", 6667, "n", "#c") << literal;
    QTest::newRow("empty") << MakeProfile("", "", 0) << Record("", "", 0);
    // 60, 51, 30 and 26 characters are cut to 50, 50, 20 and 25. The port 65535 is the largest
    // that two bytes hold.
    QTest::newRow("strings cut to their fields")
        << MakeProfile(QByteArray(60, 'a'), QByteArray(51, 'b'), 65535, QByteArray(30, 'c'), QByteArray(26, 'd'))
        << Record(QByteArray(50, 'a'), QByteArray(50, 'b'), 65535, QByteArray(20, 'c'), QByteArray(25, 'd'));
}

void TestProfileFile::encode()
{
    QFETCH(TProfile, profile);
    QFETCH(QByteArray, record);
    QCOMPARE(EncodeProfileRecord(profile), record);
}

void TestProfileFile::paths()
{
    // PROFILES has not been made at this point: the paths are worked out without needing the
    // directory or the files to exist.
    QCOMPARE(ProfileDir(), m_dir->path() + QStringLiteral("/PROFILES/"));
    QCOMPARE(ProfileFile(), m_dir->path() + QStringLiteral("/PROFILES/profiles.dat"));
    QCOMPARE(CommandFile("home"), m_dir->path() + QStringLiteral("/PROFILES/home.mao"));
    // The name is taken as Latin-1: byte E4 becomes U+00E4 in the path, not a broken UTF-8
    // sequence.
    QCOMPARE(CommandFile("\xE4"), m_dir->path() + QStringLiteral("/PROFILES/\u00E4.mao"));

    // Worked out anew: a change of the current directory moves them.
    {
        // The block ends the second directory before the last check, which then sees the paths
        // return to the first one.
        ScratchDir other;
        QVERIFY(other.isValid());
        QCOMPARE(ProfileDir(), QDir::currentPath() + QStringLiteral("/PROFILES/"));
        QCOMPARE(ProfileFile(), QDir::currentPath() + QStringLiteral("/PROFILES/profiles.dat"));
    }
    QCOMPARE(ProfileDir(), m_dir->path() + QStringLiteral("/PROFILES/"));
}

void TestProfileFile::list_data()
{
    QTest::addColumn<bool>("fileExists");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArrayList>("names");

    QTest::newRow("no file") << false << QByteArray() << QByteArrayList();
    QTest::newRow("empty file") << true << QByteArray("") << QByteArrayList();
    QTest::newRow("file order") << true << join({Record("b"), Record("A"), Record("c c")})
                                << QByteArrayList{"b", "A", "c c"};
    // 3 * 152 + 10 = 466 bytes: three whole records, and a rest that is not listed.
    QTest::newRow("ten stray bytes after three records")
        << true << join({Record("one"), Record("two"), Record("three")}, QByteArray(10, '\x05'))
        << QByteArrayList{"one", "two", "three"};
    // 151 bytes hold no whole record. The file exists all the same, so the answer is an empty list
    // and not a missing one.
    QTest::newRow("shorter than a record") << true << QByteArray(151, '\x07') << QByteArrayList();
    QByteArray over = Record(QByteArray(50, 'z'));
    // 77 is above the field's 50, so the name is read as the 50 characters that are there and does
    // not run on into the server field.
    over[0] = char(77);
    QTest::newRow("name length byte above 50") << true << over << QByteArrayList{QByteArray(50, 'z')};
    QTest::newRow("duplicate names kept") << true << join({Record("x"), Record("X")}) << QByteArrayList{"x", "X"};
}

void TestProfileFile::list()
{
    QFETCH(bool, fileExists);
    QFETCH(QByteArray, file);
    QFETCH(QByteArrayList, names);

    // A relative path: it shows that the test starts in a fresh scratch directory, without which
    // the check that listing makes the directory would prove nothing.
    QVERIFY(!QFileInfo::exists(QStringLiteral("PROFILES")));
    if (fileExists) {
        QVERIFY(ScratchDir::makeProfileDir());
        QVERIFY(WriteBytes(ProfilePath(QStringLiteral("profiles.dat")), file));
    }
    const std::optional<QByteArrayList> listed = m_store.LoadProfileList();
    QVERIFY(QFileInfo(QStringLiteral("PROFILES")).isDir()); // made when missing
    // A missing file gives no list at all, while an empty file gives an empty list. Callers can
    // tell the two apart, even though the directory is made in both cases.
    QCOMPARE(listed.has_value(), fileExists);
    if (listed)
        QCOMPARE(*listed, names);
    // Listing writes nothing.
    QCOMPARE(ReadBytes(ProfilePath(QStringLiteral("profiles.dat"))), fileExists ? file : QByteArray());
}

void TestProfileFile::load_data()
{
    QTest::addColumn<QByteArray>("file"); // null: no file
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("found");
    QTest::addColumn<TProfile>("profile");

    const Records three = {Record("alpha", "a.example", 6660, "na", "#a"), Record("Beta", "b.example", 7000, "nb", "#b"),
                           Record("beta", "c.example", 7001, "nc", "#c")};
    // Must equal what load() puts into Profile before the call: a failed search has to leave that
    // in place.
    const TProfile untouched = MakeProfile("before", "x", 1);

    QTest::newRow("no file") << QByteArray() << QByteArray("alpha") << false << untouched;
    QTest::newRow("exact") << join(three) << QByteArray("alpha") << true
                           << MakeProfile("alpha", "a.example", 6660, "na", "#a");
    // "BETA" matches both "Beta" and "beta". The earlier record wins, port 7000, and the profile
    // takes the spelling stored in the file, not the one asked for.
    QTest::newRow("other case, first match wins") << join(three) << QByteArray("BETA") << true
                                                  << MakeProfile("Beta", "b.example", 7000, "nb", "#b");
    QTest::newRow("not found") << join(three) << QByteArray("gamma") << false << untouched;
    QTest::newRow("not trimmed") << join(three) << QByteArray("alpha ") << false << untouched;
    // Latin-1 capitals lie 0x20 below their small letters: C4 and E4, DE and FE. The row has one
    // such pair at each end of the name.
    QTest::newRow("latin-1 capitals") << join({Record("\xC4rger\xDE")}) << QByteArray("\xE4RGER\xFE") << true
                                      << MakeProfile("\xC4rger\xDE");
    // D7 and F7 are also 0x20 apart, but they are the multiplication and division signs. A plain
    // shift of the whole range would wrongly match them.
    QTest::newRow("multiplication sign is no capital") << join({Record("a\xD7")}) << QByteArray("a\xF7") << false
                                                       << untouched;
    // One byte short of a record: the name is complete in the rest, yet it must not be found, just
    // as the list does not show it.
    QTest::newRow("record in stray bytes not read") << join({Record("a")}, Record("hidden").left(151))
                                                    << QByteArray("hidden") << false << untouched;

    // The first 50 characters equal the stored name. The name asked for is compared at its full
    // length of 60, not cut first, so it does not match.
    const QByteArray sixty = QByteArray(50, 'q') + QByteArray(10, 'r');
    QTest::newRow("60 characters match no 50-character name")
        << join({Record(sixty.left(50))}) << sixty << false << untouched;
    QTest::newRow("50 characters match") << join({Record(sixty.left(50))}) << sixty.left(50) << true
                                         << MakeProfile(sixty.left(50));
}

void TestProfileFile::load()
{
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, name);
    QFETCH(bool, found);
    QFETCH(TProfile, profile);

    QVERIFY(ScratchDir::makeProfileDir());
    if (!file.isNull())
        QVERIFY(WriteBytes(ProfilePath(QStringLiteral("profiles.dat")), file));
    // A marker that no record in the rows holds, so a profile left alone can be told from one that
    // was loaded.
    Profile = MakeProfile("before", "x", 1);
    QCOMPARE(m_store.LoadProfile(name), found);
    QCOMPARE(Profile, profile);
    QCOMPARE(ReadBytes(ProfilePath(QStringLiteral("profiles.dat"))), file);
}

void TestProfileFile::create_data()
{
    QTest::addColumn<QByteArray>("file"); // null: no file
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("answer");     // to the overwrite question
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("created");
    QTest::addColumn<QByteArray>("after");
    QTest::addColumn<TProfile>("profile");

    const TProfile before = MakeProfile("before", "x", 1);
    // Server, nick and channel are filled in, so a row shows whether an old record was kept whole
    // or replaced by one with the defaults.
    const QByteArray full = Record("home", "irc.example", 6697, "bot", "#home");
    const QByteArray test = Record("test", "t.example", 7000, "tb", "#t");

    QTest::newRow("first record makes the file")
        << QByteArray() << QByteArray("home") << true << false << true << Record("home") << MakeProfile("home");
    QTest::newRow("append") << full << QByteArray("work") << true << false << true << join({full, Record("work")})
                            << MakeProfile("work");
    // The match is overwritten where it stands, so Z keeps its place. The new record takes the
    // typed spelling and the default settings; nothing of "t.example" remains.
    QTest::newRow("Test over test, yes") << join({full, test, Record("z")}) << QByteArray("Test") << true << true
                                         << true << join({full, Record("Test"), Record("z")}) << MakeProfile("Test");
    // A refusal changes neither the file nor the current profile, and CreateProfile returns false.
    QTest::newRow("Test over test, no") << join({full, test}) << QByteArray("Test") << false << true << false
                                        << join({full, test}) << before;
    QTest::newRow("first of two matches overwritten")
        << join({test, Record("TEST")}) << QByteArray("tEsT") << true << true << true
        << join({Record("tEsT"), Record("TEST")}) << MakeProfile("tEsT");

    // 40 's' and 20 't': the cut at 50 falls inside the 't's and leaves 40 and 10.
    const QByteArray sixty = fortyChars('s') + QByteArray(20, 't');
    QTest::newRow("60 characters stored as 50") << QByteArray() << sixty << true << false << true
                                                << Record(sixty.left(50)) << MakeProfile(sixty.left(50));
    // The search uses all 60 characters and finds nothing, so no question is asked. The cut comes
    // only when the record is written, which leaves two records with the same name.
    QTest::newRow("60 characters again: no match, appended")
        << Record(sixty.left(50)) << sixty << true << false << true
        << join({Record(sixty.left(50)), Record(sixty.left(50))}) << MakeProfile(sixty.left(50));
    // The new record starts after the last whole record, at byte 152, not at the end of the file
    // at 162. The rest is always shorter than 152 bytes, so the record covers it and the file ends
    // at 304.
    QTest::newRow("stray bytes overwritten by the new record")
        << join({full}, QByteArray(10, '\x09')) << QByteArray("new") << true << false << true
        << join({full, Record("new")}) << MakeProfile("new");
    QTest::newRow("stray bytes longer than a record partly kept")
        << join({full}, QByteArray(151, '\x09')) << QByteArray("new") << true << false << true
        << join({full, Record("new")}) << MakeProfile("new");
    QTest::newRow("latin-1 name kept as typed") << QByteArray() << QByteArray("\xC4rger") << true << false << true
                                                << Record("\xC4rger") << MakeProfile("\xC4rger");
}

void TestProfileFile::create()
{
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, name);
    QFETCH(bool, answer);
    QFETCH(bool, asked);
    QFETCH(bool, created);
    QFETCH(QByteArray, after);
    QFETCH(TProfile, profile);

    QVERIFY(ScratchDir::makeProfileDir());
    if (!file.isNull())
        QVERIFY(WriteBytes(ProfilePath(QStringLiteral("profiles.dat")), file));
    Profile = MakeProfile("before", "x", 1);
    int questions = 0;
    // The callback counts its calls, so the next line can tell a question asked once from one left
    // out or repeated. In rows without a match the answer is ready but must not be fetched.
    QCOMPARE(m_store.CreateProfile(name, [&] { ++questions; return answer; }), created);
    QCOMPARE(questions, asked ? 1 : 0);
    QCOMPARE(ReadBytes(ProfilePath(QStringLiteral("profiles.dat"))), after);
    QCOMPARE(Profile, profile);
    // The new profile's command file is not made.
    QVERIFY(!QFileInfo::exists(ProfilePath(QString::fromLatin1(name.left(50)) + QStringLiteral(".mao"))));
}

void TestProfileFile::createWithoutProfileDir()
{
    // Create leaves the directory to the list; a missing one is an error.
    Profile = MakeProfile("before");
    // No call of makeProfileDir() comes before this, which is the whole point of the test. The
    // checks below show that the failure leaves no directory behind and the current profile as it
    // was.
    QVERIFY_THROWS_EXCEPTION(AppError, m_store.CreateProfile("home", [] { return true; }));
    QVERIFY(!QFileInfo::exists(QStringLiteral("PROFILES")));
    QCOMPARE(Profile, MakeProfile("before"));
}

void TestProfileFile::remove_data()
{
    QTest::addColumn<QByteArray>("file"); // null: no file
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("removed");
    QTest::addColumn<QByteArray>("after"); // null: the file is gone

    const QByteArray a = Record("A", "a", 1, "na", "#a");
    const QByteArray b = Record("B", "b", 2, "nb", "#b");
    const QByteArray c = Record("C", "c", 3, "nc", "#c");
    const QByteArray d = Record("D", "d", 4, "nd", "#d");

    QTest::newRow("no file") << QByteArray() << QByteArray("A") << false << QByteArray();
    // Deleting moves the last record into the free place and cuts the file by one record: D goes
    // to byte 152 and the file shrinks from 608 to 456 bytes. The order of the others stays, but D
    // now comes before C.
    QTest::newRow("A B C D without B gives A D C") << join({a, b, c, d}) << QByteArray("B") << true << join({a, d, c});
    QTest::newRow("first") << join({a, b, c, d}) << QByteArray("a") << true << join({d, b, c});
    // The last record has nothing to move into its place, so only the cut remains.
    QTest::newRow("last record") << join({a, b, c, d}) << QByteArray("D") << true << join({a, b, c});
    QTest::newRow("only record removes the file") << a << QByteArray("A") << true << QByteArray();
    QTest::newRow("only record with stray bytes") << join({a}, "0123456789") << QByteArray("A") << true << QByteArray();
    // 466 bytes hold three records and ten stray bytes. C is moved over A, then the file is cut to
    // two records, 304 bytes. Counting whole records, not from the file's end, keeps the stray
    // bytes from being moved as a record.
    QTest::newRow("stray bytes go with the cut") << join({a, b, c}, "0123456789") << QByteArray("A") << true
                                                 << join({c, b});
    QTest::newRow("not found leaves the file") << join({a, b}) << QByteArray("E") << false << join({a, b});
    // The first match, "b", goes and the full record B takes its place. Had the second one been
    // deleted, the file would end in "b" with the default settings.
    QTest::newRow("first of duplicates") << join({a, Record("b"), b}) << QByteArray("B") << true << join({a, b});
    const QByteArray sixty = QByteArray(50, 'L') + "0123456789";
    QTest::newRow("60 characters not found") << join({a, Record(sixty.left(50))}) << sixty << false
                                             << join({a, Record(sixty.left(50))});
    // Nothing is deleted, so the empty file must stay. It is removed only when its last record is
    // deleted.
    QTest::newRow("empty file") << QByteArray("") << QByteArray("A") << false << QByteArray("");
}

void TestProfileFile::remove()
{
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, name);
    QFETCH(bool, removed);
    QFETCH(QByteArray, after);

    QVERIFY(ScratchDir::makeProfileDir());
    if (!file.isNull())
        QVERIFY(WriteBytes(ProfilePath(QStringLiteral("profiles.dat")), file));
    QCOMPARE(m_store.DeleteProfile(name), removed);
    // A null and an empty QByteArray compare equal, so the content check below cannot tell a
    // missing file from an empty one. The null in the row is therefore compared with the file's
    // existence here.
    QCOMPARE(QFileInfo::exists(ProfilePath(QStringLiteral("profiles.dat"))), !after.isNull());
    QCOMPARE(ReadBytes(ProfilePath(QStringLiteral("profiles.dat"))), after);
}

void TestProfileFile::removeKeepsCurrentProfile()
{
    QVERIFY(ScratchDir::makeProfileDir());
    QVERIFY(WriteBytes(ProfilePath(QStringLiteral("profiles.dat")), join({Record("A"), Record("B", "s", 1)})));
    QVERIFY(WriteBytes(ProfilePath(QStringLiteral("B.mao")), "CX\r\n"));
    // Makes B the current profile, so the deletion below, in the other case, hits the record that
    // Profile was read from.
    QVERIFY(m_store.LoadProfile("B"));
    QVERIFY(m_store.DeleteProfile("b"));
    QCOMPARE(Profile, MakeProfile("B", "s", 1));
    // Its command file stays for a profile created later under the name.
    QCOMPARE(ReadBytes(ProfilePath(QStringLiteral("B.mao"))), QByteArray("CX\r\n"));
}

void TestProfileFile::save_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<TProfile>("current");
    QTest::addColumn<QByteArray>("after");

    const QByteArray a = Record("A", "a", 1);
    const QByteArray z = Record("Z", "z", 26);
    QTest::newRow("over its record") << join({a, Record("home"), z})
                                     << MakeProfile("home", "irc.example.net", 6697, "tervalon", "#tervalon")
                                     << join({a, Record("home", "irc.example.net", 6697, "tervalon", "#tervalon"), z});
    // Only the first match is written, and its name changes from "HOME" to the current spelling.
    // The second record stays as it was.
    QTest::newRow("first match, other case") << join({Record("HOME"), Record("home")})
                                             << MakeProfile("home", "s", 2, "n", "#c")
                                             << join({Record("home", "s", 2, "n", "#c"), Record("home")});
    // Saving writes one record in place and never cuts the file, so here the stray bytes stay,
    // unlike after creating or deleting.
    QTest::newRow("stray bytes kept") << join({a}, "stray") << MakeProfile("a", "x", 9) << join({Record("a", "x", 9)}, "stray");
    // The old server, nick and channel are longer than the new ones. All 152 bytes are compared,
    // so any letter left behind a new, shorter string would show.
    QByteArray dirty = Record("A", "long.server.name", 1, "longnick", "#longchannel");
    QTest::newRow("old tails cleared") << dirty << MakeProfile("A", "s", 2, "n", "#c") << Record("A", "s", 2, "n", "#c");
    // 70, 21 and 30 characters are cut to 50, 20 and 25 in the file only. save() also checks that
    // the profile in memory keeps its full strings.
    QTest::newRow("fields longer than the record cut")
        << a << MakeProfile("A", QByteArray(70, 's'), 3, QByteArray(21, 'n'), QByteArray(30, 'c'))
        << Record("A", QByteArray(50, 's'), 3, QByteArray(20, 'n'), QByteArray(25, 'c'));
}

void TestProfileFile::save()
{
    QFETCH(QByteArray, file);
    QFETCH(TProfile, current);
    QFETCH(QByteArray, after);

    QVERIFY(ScratchDir::makeProfileDir());
    QVERIFY(WriteBytes(ProfilePath(QStringLiteral("profiles.dat")), file));
    // Assigned without loading, so SaveProfile must find the record by the name in Profile alone
    // and cannot lean on a position kept from an earlier load.
    Profile = current;
    m_store.SaveProfile();
    QCOMPARE(ReadBytes(ProfilePath(QStringLiteral("profiles.dat"))), after);
    QCOMPARE(Profile, current);
}

void TestProfileFile::saveWithoutRecordOrFile_data()
{
    QTest::addColumn<QByteArray>("file"); // null: no file
    QTest::addColumn<QString>("message"); // %1: the profile file

    // Saving never appends: a profile whose record is gone is reported, not written back as a new
    // record.
    QTest::newRow("current profile deleted") << join({Record("A"), Record("B")})
                                             << QStringLiteral("The profile \"home\" is no longer in %1: its settings were not saved");
    QTest::newRow("no file") << QByteArray() << QStringLiteral("Cannot open %1: ") + missingFileText();
}

void TestProfileFile::saveWithoutRecordOrFile()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, message);

    QVERIFY(ScratchDir::makeProfileDir());
    if (!file.isNull())
        QVERIFY(WriteBytes(ProfilePath(QStringLiteral("profiles.dat")), file));
    Profile = MakeProfile("home", "s", 1, "n", "#c");
    // Caught by hand because the text is compared too. QFAIL leaves the function, so a save that
    // returns normally fails the test.
    try {
        m_store.SaveProfile();
        QFAIL("SaveProfile did not report the failure");
    } catch (const AppError &e) {
        // The message shows the path with the system's own separators, which on Windows are
        // backslashes.
        QCOMPARE(e.message(), message.arg(QDir::toNativeSeparators(ProfilePath(QStringLiteral("profiles.dat")))));
    }
    QCOMPARE(ReadBytes(ProfilePath(QStringLiteral("profiles.dat"))), file);
}

void TestProfileFile::unsafeNames_data()
{
    QTest::addColumn<QByteArray>("name");

    QTest::newRow("slash") << QByteArray("../evil");
    QTest::newRow("slash inside") << QByteArray("a/b");
    // Refused on each platform, also where a backslash is an ordinary character in a file name.
    QTest::newRow("backslash") << QByteArray("a\\b");
    QTest::newRow("dot") << QByteArray(".");
    QTest::newRow("dot dot") << QByteArray("..");
    QTest::newRow("line feed") << QByteArray("a\nb");
    // Without Bytes() the literal would end at the NUL and the row would test the harmless name
    // "a".
    QTest::newRow("NUL") << Bytes("a\0b");
    QTest::newRow("escape") << QByteArray("\x1B[31m");
    // 7F is a control character too, but lies above the printable ones, so a check for bytes below
    // 20 hex alone would miss it.
    QTest::newRow("delete") << QByteArray("a\x7F");
    QTest::newRow("absolute") << QByteArray("/etc/passwd");
}

void TestProfileFile::unsafeNames()
{
    QFETCH(QByteArray, name);

    QVERIFY(ScratchDir::makeProfileDir());
    const QByteArray before = join({Record("A")});
    QVERIFY(WriteBytes(ProfilePath(QStringLiteral("profiles.dat")), before));
    Profile = MakeProfile("A");

    bool asked = false;
    QVERIFY_THROWS_EXCEPTION(AppError, m_store.CreateProfile(name, [&] { asked = true; return true; }));
    // The name is checked before the user is asked anything.
    QVERIFY(!asked);
    QCOMPARE(ReadBytes(ProfilePath(QStringLiteral("profiles.dat"))), before);
    QCOMPARE(Profile, MakeProfile("A"));
    QVERIFY_THROWS_EXCEPTION(AppError, CheckProfileName(name));
    QVERIFY_THROWS_EXCEPTION(AppError, CommandFile(name));

    // The same name in a record another program wrote: every command file
    // operation refuses it and nothing is written anywhere.
    QVERIFY(WriteBytes(ProfilePath(QStringLiteral("profiles.dat")), join({Record(name)})));
    // Loading accepts the name, since it only reads the record. The refusal comes where the name
    // would become part of a path.
    QVERIFY(m_store.LoadProfile(name));
    // The directory above PROFILES is listed as well, because "../evil" would put its file there.
    // Hidden entries count: the name "." with ".mao" behind it would make "..mao", which plain
    // listings on Unix leave out.
    const QStringList entriesBefore = QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    QVERIFY_THROWS_EXCEPTION(AppError, m_commands.LoadCommandList());
    QVERIFY_THROWS_EXCEPTION(AppError, m_commands.ShowCommand("!x"));
    QVERIFY_THROWS_EXCEPTION(AppError, m_commands.AddCommand("!x", {"y"}));
    QVERIFY_THROWS_EXCEPTION(AppError, m_commands.ReplaceCommand("!x", {"y"}));
    QVERIFY_THROWS_EXCEPTION(AppError, m_commands.DeleteCommand("!x", 2));
    QVERIFY_THROWS_EXCEPTION(AppError, m_commands.CommandReply("!x"));
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), entriesBefore);
    QCOMPARE(QDir(ProfileDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{QStringLiteral("profiles.dat")});
}

void TestProfileFile::unsafeNameMessage()
{
    // Gives the text of the refusal, or an empty string when the name is accepted.
    const auto messageFor = [](const QByteArray &name) {
        try {
            CheckProfileName(name);
        } catch (const AppError &e) {
            return e.message();
        }
        return QString();
    };
    // The dots at the start are not the reason given: only a name that is exactly "." or ".."
    // counts as a directory.
    QCOMPARE(messageFor("../x"), QStringLiteral("The profile name \"../x\" cannot be used as a file name: it holds \"/\""));
    QCOMPARE(messageFor(".."), QStringLiteral("The profile name \"..\" cannot be used as a file name: it names a directory"));
    // The tab is shown as \x09 in the quoted name as well as in the reason, so the message holds
    // no raw control character.
    QCOMPARE(messageFor("a\tb"),
             QStringLiteral("The profile name \"a\\x09b\" cannot be used as a file name: it holds the control character \\x09"));
    QCOMPARE(messageFor("fine name \xE4.-_"), QString());
    // Three dots, or a dot before other characters, name no directory and are accepted.
    QCOMPARE(messageFor("..."), QString());
    QCOMPARE(messageFor(".hidden"), QString());
}

void TestProfileFile::readOnlyFile()
{
#ifndef Q_OS_WIN
    // Root passes over the permission bits, so the opens below would succeed and the test would
    // fail for no fault of the store.
    if (::geteuid() == 0)
        QSKIP("root may write a read-only file");
#endif
    QVERIFY(ScratchDir::makeProfileDir());
    const QString path = ProfilePath(QStringLiteral("profiles.dat"));
    const QByteArray before = join({Record("A"), Record("B")});
    QVERIFY(WriteBytes(path, before));
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
#ifdef Q_OS_WIN
    // Wine run by root lets root write it, as Linux does.
    if (QFile probe(path); probe.open(QIODevice::ReadWrite))
        QSKIP("this user may write a read-only file");
#endif
    // Every open asks for writing too, listing included.
    Profile = MakeProfile("A");
    // An exception, not the empty answer that stands for a missing file: a file that is there but
    // cannot be opened must not look like no profiles.
    QVERIFY_THROWS_EXCEPTION(AppError, m_store.LoadProfileList());
    QVERIFY_THROWS_EXCEPTION(AppError, m_store.LoadProfile("A"));
    QVERIFY_THROWS_EXCEPTION(AppError, m_store.CreateProfile("C", [] { return true; }));
    QVERIFY_THROWS_EXCEPTION(AppError, m_store.DeleteProfile("A"));
    QVERIFY_THROWS_EXCEPTION(AppError, m_store.SaveProfile());
    // None of the five refused calls may have changed a byte.
    QCOMPARE(ReadBytes(path), before);
}

// Runs with a QCoreApplication, so no display is needed. The .moc file is included below because
// the Q_OBJECT class is defined in a source file, not in a header.
QTEST_GUILESS_MAIN(TestProfileFile)
#include "tst_profilefile.moc"
