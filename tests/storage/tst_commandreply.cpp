// SPDX-License-Identifier: GPL-3.0-or-later
#include "StorageTestSupport.h"

#include "storage/CommandFile.h"
#include "storage/ProfileFile.h"

#include <QFileInfo>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The responder keeps an index of the command file, yet must answer from the
// file as it stands at every lookup: outside edits of any kind, its own
// writes, a removed file, another profile, another current directory.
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

QTEST_GUILESS_MAIN(TestCommandReply)
#include "tst_commandreply.moc"
