// SPDX-License-Identifier: GPL-3.0-or-later
#include "StorageTestSupport.h"

#include "storage/CommandFile.h"
#include "storage/ProfileFile.h"

#include <QFileInfo>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The reply cache (storage/ReplyCache), as the command store uses it: it
// keeps an index of the command file, yet must answer from the file as it
// stands at every lookup: outside edits of any kind, the store's own writes,
// a removed file, another profile, another current directory.
class TestCommandReply : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void repeatedLookupsReadOnce();
    void outsideEditSameSizeSameTimes();
    void outsideEditByRename();
    void outsideAppend();
    void editRightAfterTheRead();
    void ownWritesAnsweredAtOnce();
    void missingFile();
    void otherProfile();
    void otherCurrentDirectory();

    void watchedOutsideEdits_data();
    void watchedOutsideEdits();
    void watchedFolderMadeLater();
    void watchedOwnWritesAndOtherProfile();
    void watchedFileIsALink();

private:
    bool lookupIsCached();
    QString mao() const { return ProfilePath(QStringLiteral("home.mao")); }
    std::unique_ptr<ScratchDir> m_dir;
    TProfile Profile;
    CommandStore m_commands{Profile};
};

void TestCommandReply::init()
{
    m_dir = std::make_unique<ScratchDir>();
    QVERIFY(m_dir->isValid());
    QVERIFY(ScratchDir::makeProfileDir());
    Profile = MakeProfile("home", "irc.example", 6667, "bot", "#home");
}

void TestCommandReply::cleanup()
{
    m_dir.reset();
}

// True once a lookup answers without reading the file: the file's last change
// lies far enough behind the read that no change in the same clock tick can hide.
bool TestCommandReply::lookupIsCached()
{
    m_commands.CommandReply("!probe");
    const quint64 reads = m_commands.fileReads();
    m_commands.CommandReply("!probe");
    return m_commands.fileReads() == reads;
}

static struct stat statOf(const QString &path)
{
    struct stat st{};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st;
}

// Writes bytes over the start of the file in place, as an editor that keeps
// the file would, then puts its access and modification times back.
static bool overwriteKeepingTimes(const QString &path, const QByteArray &bytes)
{
    const struct stat before = statOf(path);
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite) || file.write(bytes) != bytes.size())
        return false;
    file.close();
    const timespec times[2] = {before.st_atim, before.st_mtim};
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
}

void TestCommandReply::repeatedLookupsReadOnce()
{
    QByteArray content;
    for (int i = 0; i < 1000; ++i)
        content += "C!cmd" + QByteArray::number(i) + "\r\nMreply " + QByteArray::number(i) + "\r\n";
    QVERIFY(WriteBytes(mao(), content));
    QTRY_VERIFY_WITH_TIMEOUT(lookupIsCached(), 10000);

    const quint64 reads = m_commands.fileReads();
    for (int i = 0; i < 10000; ++i)
        QVERIFY(m_commands.CommandReply("just chatter " + QByteArray::number(i)).isEmpty());
    QCOMPARE(m_commands.CommandReply("!CMD999"), QByteArrayList{"reply 999"});
    QCOMPARE(m_commands.CommandReply("!cmd0"), QByteArrayList{"reply 0"});
    QCOMPARE(m_commands.fileReads(), reads);
}

void TestCommandReply::outsideEditSameSizeSameTimes()
{
    QVERIFY(WriteBytes(mao(), "C!a\r\nMold\r\n"));
    QTRY_VERIFY_WITH_TIMEOUT(lookupIsCached(), 10000);
    QCOMPARE(m_commands.CommandReply("!a"), QByteArrayList{"old"});

    const struct stat before = statOf(mao());
    QVERIFY(overwriteKeepingTimes(mao(), "C!a\r\nMnew\r\n"));
    const struct stat after = statOf(mao());
    // Same file, same size, same modification time to the nanosecond.
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(after.st_size, before.st_size);
    QCOMPARE(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    QCOMPARE(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);

    QCOMPARE(m_commands.CommandReply("!a"), QByteArrayList{"new"});
}

void TestCommandReply::outsideEditByRename()
{
    QVERIFY(WriteBytes(mao(), "C!a\r\nMold\r\n"));
    QTRY_VERIFY_WITH_TIMEOUT(lookupIsCached(), 10000);
    QCOMPARE(m_commands.CommandReply("!a"), QByteArrayList{"old"});

    const QString other = ProfilePath(QStringLiteral("other"));
    QVERIFY(WriteBytes(other, "C!a\r\nMnew\r\n"));
    QVERIFY(::rename(QFile::encodeName(other).constData(), QFile::encodeName(mao()).constData()) == 0);
    QCOMPARE(m_commands.CommandReply("!a"), QByteArrayList{"new"});
}

void TestCommandReply::outsideAppend()
{
    QVERIFY(WriteBytes(mao(), "C!a\r\nMa\r\n"));
    QTRY_VERIFY_WITH_TIMEOUT(lookupIsCached(), 10000);
    QVERIFY(m_commands.CommandReply("!b").isEmpty());

    QFile file(mao());
    QVERIFY(file.open(QIODevice::Append));
    QVERIFY(file.write("C!b\r\nMb\r\n") == 9);
    file.close();
    QCOMPARE(m_commands.CommandReply("!b"), QByteArrayList{"b"});
}

void TestCommandReply::editRightAfterTheRead()
{
    // An edit in the same instant as the read, size and times kept.
    for (int round = 0; round < 20; ++round) {
        const QByteArray oldText = "C!a\r\nMold" + QByteArray::number(round % 10) + "\r\n";
        const QByteArray newText = "C!a\r\nMnew" + QByteArray::number(round % 10) + "\r\n";
        QVERIFY(WriteBytes(mao(), oldText));
        QCOMPARE(m_commands.CommandReply("!a"), QByteArrayList{oldText.mid(6, 4)});
        QVERIFY(overwriteKeepingTimes(mao(), newText));
        QCOMPARE(m_commands.CommandReply("!a"), QByteArrayList{newText.mid(6, 4)});
    }
}

void TestCommandReply::ownWritesAnsweredAtOnce()
{
    QVERIFY(WriteBytes(mao(), "C!a\r\nMa\r\n"));
    QTRY_VERIFY_WITH_TIMEOUT(lookupIsCached(), 10000);

    m_commands.AddCommand("!b", {"b1", ""});
    QCOMPARE(m_commands.CommandReply("!b"), (QByteArrayList{"b1", ""}));
    QTRY_VERIFY_WITH_TIMEOUT(lookupIsCached(), 10000);

    QVERIFY(m_commands.ReplaceCommand("!A", {"a2"}));
    QCOMPARE(m_commands.CommandReply("!a"), QByteArrayList{"a2"});
    QTRY_VERIFY_WITH_TIMEOUT(lookupIsCached(), 10000);

    QVERIFY(m_commands.DeleteCommand("!b", 3));
    QVERIFY(m_commands.CommandReply("!b").isEmpty());
    QCOMPARE(m_commands.CommandReply("!a"), QByteArrayList{"a2"});
    QTRY_VERIFY_WITH_TIMEOUT(lookupIsCached(), 10000);

    QVERIFY(m_commands.DeleteCommand("!a", 2));
    QVERIFY(!QFileInfo::exists(mao()));
    QVERIFY(m_commands.CommandReply("!a").isEmpty());
}

void TestCommandReply::missingFile()
{
    QVERIFY(m_commands.CommandReply("!a").isEmpty());
    QVERIFY(WriteBytes(mao(), "C!a\r\nMa\r\n"));
    QCOMPARE(m_commands.CommandReply("!a"), QByteArrayList{"a"});
    QTRY_VERIFY_WITH_TIMEOUT(lookupIsCached(), 10000);
    QVERIFY(QFile::remove(mao()));
    QVERIFY(m_commands.CommandReply("!a").isEmpty());
    // No profile directory at all.
    QVERIFY(QDir(ProfileDir()).removeRecursively());
    QVERIFY(m_commands.CommandReply("!a").isEmpty());
}

void TestCommandReply::otherProfile()
{
    QVERIFY(WriteBytes(mao(), "C!a\r\nMhome\r\n"));
    QVERIFY(WriteBytes(ProfilePath(QStringLiteral("work.mao")), "C!a\r\nMwork\r\n"));
    QTRY_VERIFY_WITH_TIMEOUT(lookupIsCached(), 10000);
    QCOMPARE(m_commands.CommandReply("!a"), QByteArrayList{"home"});

    Profile.Name = "work";
    QCOMPARE(m_commands.CommandReply("!a"), QByteArrayList{"work"});
    Profile.Name = "gone";
    QVERIFY(m_commands.CommandReply("!a").isEmpty());
    Profile.Name = "home";
    QCOMPARE(m_commands.CommandReply("!a"), QByteArrayList{"home"});
}

void TestCommandReply::otherCurrentDirectory()
{
    QVERIFY(WriteBytes(mao(), "C!a\r\nMfirst\r\n"));
    QTRY_VERIFY_WITH_TIMEOUT(lookupIsCached(), 10000);
    QCOMPARE(m_commands.CommandReply("!a"), QByteArrayList{"first"});

    ScratchDir second;
    QVERIFY(second.isValid());
    QVERIFY(m_commands.CommandReply("!a").isEmpty());
    QVERIFY(ScratchDir::makeProfileDir());
    QVERIFY(WriteBytes(ProfilePath(QStringLiteral("home.mao")), "C!a\r\nMsecond\r\n"));
    QCOMPARE(m_commands.CommandReply("!a"), QByteArrayList{"second"});
}

namespace {

enum class Edit { InPlace, RenamedOver, CopiedOver, Appended, Deleted, DeletedThenMade, FolderRemoved, FolderMovedAway, OtherFile };

// Applies the edit to the command file (PROFILES/home.mao) from outside the store.
bool ApplyEdit(Edit edit, const QString &mao)
{
    const QByteArray path = QFile::encodeName(mao);
    switch (edit) {
    case Edit::InPlace:
        return overwriteKeepingTimes(mao, "C!a\r\nMnew\r\n");
    case Edit::RenamedOver: {
        const QString beside = ProfilePath(QStringLiteral("home.mao.new"));
        return WriteBytes(beside, "C!a\r\nMnew\r\n") && ::rename(QFile::encodeName(beside).constData(), path.constData()) == 0;
    }
    case Edit::CopiedOver:
        return WriteBytes(mao, "C!a\r\nMnew\r\n");
    case Edit::Appended: {
        const QByteArray more = "C!a\r\nMsecond\r\nC!b\r\nMnew\r\n";
        QFile file(mao);
        return file.open(QIODevice::Append) && file.write(more) == more.size();
    }
    case Edit::Deleted:
        return QFile::remove(mao);
    case Edit::DeletedThenMade:
        return QFile::remove(mao) && WriteBytes(mao, "C!a\r\nMnew\r\n");
    case Edit::FolderRemoved:
        return QDir(ProfileDir()).removeRecursively() && ScratchDir::makeProfileDir() && WriteBytes(mao, "C!a\r\nMnew\r\n");
    case Edit::FolderMovedAway:
        return QDir().rename(QStringLiteral("PROFILES"), QStringLiteral("PROFILES.old")) && ScratchDir::makeProfileDir()
               && WriteBytes(mao, "C!a\r\nMnew\r\n");
    case Edit::OtherFile:
        return WriteBytes(ProfilePath(QStringLiteral("home.ini")), "[x]\n")
               && WriteBytes(ProfilePath(QStringLiteral("work.mao")), "C!a\r\nMwork\r\n");
    }
    return false;
}

} // namespace

void TestCommandReply::watchedOutsideEdits_data()
{
    QTest::addColumn<bool>("watchAvailable");
    QTest::addColumn<int>("edit");
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QByteArrayList>("reply");

    const struct
    {
        const char *name;
        Edit edit;
        QByteArray command;
        QByteArrayList reply;
    } edits[] = {
        {"in place, size and times kept", Edit::InPlace, "!a", {"new"}},
        {"new file renamed over", Edit::RenamedOver, "!a", {"new"}},
        {"copied over", Edit::CopiedOver, "!a", {"new"}},
        {"appended", Edit::Appended, "!b", {"new"}},
        {"deleted", Edit::Deleted, "!a", {}},
        {"deleted, then made anew", Edit::DeletedThenMade, "!a", {"new"}},
        {"folder removed and made anew", Edit::FolderRemoved, "!a", {"new"}},
        {"folder moved away, another made", Edit::FolderMovedAway, "!a", {"new"}},
        {"other files of the folder", Edit::OtherFile, "!a", {"old"}},
    };
    for (bool watch : {true, false}) {
        for (const auto &row : edits) {
            QTest::addRow("%s: %s", watch ? "watched" : "no watch", row.name)
                << watch << int(row.edit) << row.command << row.reply;
        }
    }
}

// Watched, a lookup of an unchanged file asks the file system nothing; every
// outside change is answered by the lookup after the next check. Without a
// watch (it could not be set), a stat() per lookup does the same.
void TestCommandReply::watchedOutsideEdits()
{
    QFETCH(bool, watchAvailable);
    QFETCH(int, edit);
    QFETCH(QByteArray, command);
    QFETCH(QByteArrayList, reply);

    CommandStore store(Profile);
    store.setWatchAvailable(watchAvailable);
    store.WatchForChanges();
    // As the session does: the check at the start of each read, then the lookups.
    const auto lookup = [&store](const QByteArray &text) {
        store.CheckForChanges();
        return store.CommandReply(text);
    };
    QVERIFY(WriteBytes(mao(), "C!a\r\nMold\r\n"));
    QCOMPARE(lookup("!a"), QByteArrayList{"old"});
    QCOMPARE(store.isWatching(), watchAvailable);

    const quint64 calls = store.fileSystemCalls();
    const quint64 reads = store.fileReads();
    QCOMPARE(lookup("!a"), QByteArrayList{"old"});
    QVERIFY(lookup("chatter").isEmpty());
    if (watchAvailable) {
        QCOMPARE(store.fileSystemCalls(), calls);
        QCOMPARE(store.fileReads(), reads);
    } else {
        QVERIFY(store.fileSystemCalls() >= calls + 2); // a stat() each
        // Before an edit that keeps the times, the stamp must be one to trust.
        const auto cached = [&] {
            lookup("!probe");
            const quint64 before = store.fileReads();
            lookup("!probe");
            return store.fileReads() == before;
        };
        QTRY_VERIFY_WITH_TIMEOUT(cached(), 10000);
    }

    QVERIFY(ApplyEdit(Edit(edit), mao()));
    QCOMPARE(lookup(command), reply);
    if (Edit(edit) == Edit::OtherFile && watchAvailable)
        QCOMPARE(store.fileReads(), reads);

    if (watchAvailable) {
        // Watching again (the folder anew where it went), and quiet again.
        QCOMPARE(lookup(command), reply);
        QVERIFY(store.isWatching());
        const quint64 callsAfter = store.fileSystemCalls();
        QCOMPARE(lookup(command), reply);
        QCOMPARE(store.fileSystemCalls(), callsAfter);
    } else {
        QVERIFY(!store.isWatching());
    }
}

// No folder when the watch is first wanted: answered by stat() until the
// folder is there, then watched.
void TestCommandReply::watchedFolderMadeLater()
{
    QVERIFY(QDir(ProfileDir()).removeRecursively());
    CommandStore store(Profile);
    store.WatchForChanges();
    store.CheckForChanges();
    QVERIFY(store.CommandReply("!a").isEmpty());
    QVERIFY(!store.isWatching());

    QVERIFY(ScratchDir::makeProfileDir());
    QVERIFY(WriteBytes(mao(), "C!a\r\nMa\r\n"));
    store.CheckForChanges();
    QCOMPARE(store.CommandReply("!a"), QByteArrayList{"a"});
    QVERIFY(store.isWatching());
}

// Watched, the store's own writes and a change of profile are answered at once.
void TestCommandReply::watchedOwnWritesAndOtherProfile()
{
    QVERIFY(WriteBytes(mao(), "C!a\r\nMhome\r\n"));
    QVERIFY(WriteBytes(ProfilePath(QStringLiteral("work.mao")), "C!a\r\nMwork\r\n"));
    CommandStore store(Profile);
    store.WatchForChanges();
    store.CheckForChanges();
    QCOMPARE(store.CommandReply("!a"), QByteArrayList{"home"});
    QVERIFY(store.isWatching());

    // No check between the write and the lookup: the write itself drops the index.
    store.AddCommand("!b", {"b1", ""});
    QCOMPARE(store.CommandReply("!b"), (QByteArrayList{"b1", ""}));
    QVERIFY(store.ReplaceCommand("!A", {"a2"}));
    QCOMPARE(store.CommandReply("!a"), QByteArrayList{"a2"});
    QVERIFY(store.DeleteCommand("!b", 3));
    QVERIFY(store.CommandReply("!b").isEmpty());

    Profile.Name = "work";
    QCOMPARE(store.CommandReply("!a"), QByteArrayList{"work"});
    QVERIFY(store.isWatching());
    Profile.Name = "gone";
    QVERIFY(store.CommandReply("!a").isEmpty());
    Profile.Name = "home";
    QCOMPARE(store.CommandReply("!a"), QByteArrayList{"a2"});
    // Deleted from outside: seen at the next check.
    QVERIFY(QFile::remove(mao()));
    store.CheckForChanges();
    QVERIFY(store.CommandReply("!a").isEmpty());
}

// A command file that is a link to a file elsewhere: edits of the target make
// no notice in the folder, so that file is stat()ed at every lookup.
void TestCommandReply::watchedFileIsALink()
{
    const QString target = QDir::current().absoluteFilePath(QStringLiteral("elsewhere.mao"));
    QVERIFY(WriteBytes(target, "C!a\r\nMold\r\n"));
    QVERIFY(QFile::link(target, mao()));
    CommandStore store(Profile);
    store.WatchForChanges();
    store.CheckForChanges();
    QCOMPARE(store.CommandReply("!a"), QByteArrayList{"old"});
    QVERIFY(!store.isWatching());

    QVERIFY(overwriteKeepingTimes(target, "C!a\r\nMnew\r\n"));
    store.CheckForChanges();
    QCOMPARE(store.CommandReply("!a"), QByteArrayList{"new"});
}

QTEST_GUILESS_MAIN(TestCommandReply)
#include "tst_commandreply.moc"
