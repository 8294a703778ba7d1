// SPDX-License-Identifier: GPL-3.0-or-later
#include "storage/CommandFile.h"
#include "tests/support/BotUnderTest.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/ScriptedServer.h"

#include <QFile>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The session answering from the real command store, wired as the program
// wires it: chatter against an unchanged command file costs the store no
// file-system call, and an outside edit is answered on the very next line.
class TestReplyWatch : public QObject
{
    Q_OBJECT
private slots:
    void chatterAndOutsideEdits_data();
    void chatterAndOutsideEdits();
};

namespace {

constexpr int ChatterLines = 10'000;

QByteArray Reply(const QByteArray &text)
{
    return "PRIVMSG #tervalon :" + text + "\r\n";
}

QByteArray Said(const QByteArray &text)
{
    return ":al!u@h PRIVMSG #tervalon :" + text + "\r\n";
}

QString Mao()
{
    return ProfilePath(QStringLiteral("test.mao"));
}

// A new file beside the command file, renamed over it, as an editor saves.
bool ReplaceByRename(const QByteArray &bytes)
{
    const QString beside = ProfilePath(QStringLiteral("test.mao~"));
    return WriteBytes(beside, bytes)
           && ::rename(QFile::encodeName(beside).constData(), QFile::encodeName(Mao()).constData()) == 0;
}

// The same file rewritten in place, its size and its times kept.
bool RewriteInPlace(const QByteArray &bytes)
{
    const QByteArray path = QFile::encodeName(Mao());
    struct stat before{};
    if (::stat(path.constData(), &before) != 0 || before.st_size != bytes.size())
        return false;
    QFile file(Mao());
    if (!file.open(QIODevice::ReadWrite) || file.write(bytes) != bytes.size())
        return false;
    file.close();
    const timespec times[2] = {before.st_atim, before.st_mtim};
    return ::utimensat(AT_FDCWD, path.constData(), times, 0) == 0;
}

} // namespace

void TestReplyWatch::chatterAndOutsideEdits_data()
{
    QTest::addColumn<bool>("watchAvailable");
    QTest::newRow("watched") << true;
    QTest::newRow("no watch: a stat per line") << false;
}

void TestReplyWatch::chatterAndOutsideEdits()
{
    QFETCH(bool, watchAvailable);

    ScratchDir dir(ScratchDir::WithProfileDir);
    QVERIFY(dir.isValid());
    QVERIFY(WriteBytes(Mao(), "C!a\r\nMold\r\n"));

    ScriptedServer server;
    BotUnderTest bot("127.0.0.1", server.port());
    QCOMPARE(bot.profile.Name, QByteArray("test"));
    CommandStore commands(bot.profile);
    commands.setWatchAvailable(watchAvailable);
    bot.session.setReplyLookup([&commands](const QByteArray &text) { return commands.CommandReply(text); });
    commands.WatchForChanges();
    bot.session.setReadHook([&commands] { commands.CheckForChanges(); });
    QVERIFY(bot.goOnline(server));
    server.write(":srv 376 TvBot :End\r\n");
    QTRY_COMPARE(server.received(), QByteArray("JOIN #tervalon\r\n"));
    server.takeReceived();

    // Sends the reads, then a ping that marks the end: the bot has handled
    // every line before it once its answer is there.
    const auto exchange = [&server](const QByteArray &lines, const QByteArray &answers) {
        server.write(lines);
        server.write("PING :end\r\n");
        const QByteArray expected = answers + "PONG end\r\n";
        if (!QTest::qWaitFor([&] { return server.received().size() >= expected.size(); }, 10'000))
            qWarning("no PONG after the lines; received: %s", server.received().constData());
        return server.takeReceived() == expected;
    };

    QVERIFY(exchange(Said("!a"), Reply("old")));
    QCOMPARE(commands.isWatching(), watchAvailable);

    // Chatter, a command now and then, over many reads.
    QByteArray chatter;
    QByteArray answers;
    for (int i = 0; i < ChatterLines; ++i) {
        const bool command = i % 1000 == 999;
        chatter += Said(command ? QByteArray("!A") : "just chatter " + QByteArray::number(i));
        if (command)
            answers += Reply("old");
    }
    const quint64 callsBefore = commands.fileSystemCalls();
    QVERIFY(exchange(chatter, answers));
    if (watchAvailable)
        QCOMPARE(commands.fileSystemCalls(), callsBefore);
    else // the check above is the one that sees a call per line
        QVERIFY(commands.fileSystemCalls() >= callsBefore + ChatterLines);

    // Outside edits, each answered by the line right after it.
    const quint64 readsBefore = commands.fileReads();
    QVERIFY(ReplaceByRename("C!a\r\nMrenamed\r\n"));
    QVERIFY(exchange(Said("!a"), Reply("renamed")));
    QVERIFY(RewriteInPlace("C!a\r\nMinplace\r\n"));
    QVERIFY(exchange(Said("!a"), Reply("inplace")));
    QVERIFY(QFile::remove(Mao()));
    QVERIFY(exchange(Said("!a"), QByteArray()));
    QVERIFY(WriteBytes(Mao(), "C!a\r\nMagain\r\n"));
    QVERIFY(exchange(Said("!a"), Reply("again")));
    QVERIFY(commands.fileReads() > readsBefore);

    if (watchAvailable) {
        // Unchanged again after the edits: quiet again.
        const quint64 callsAfterEdits = commands.fileSystemCalls();
        QVERIFY(exchange(chatter, answers.replace("old", "again")));
        QCOMPARE(commands.fileSystemCalls(), callsAfterEdits);
        QVERIFY(commands.isWatching());
    }
    QCOMPARE(bot.errors(), QStringList());
}

QTEST_GUILESS_MAIN(TestReplyWatch)
#include "tst_replywatch.moc"
