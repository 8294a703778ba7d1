// SPDX-License-Identifier: GPL-3.0-or-later
#include "storage/CommandFile.h"
#include "tests/support/BotUnderTest.h"
#include "tests/support/IrcTestClient.h"
#include "tests/support/NgircdServer.h"
#include "tests/support/ScratchDir.h"

#include <QTest>

// The road of one command: a profile's command file, the bot online in a real
// server's channel, a user asking, the answer from the file as it stands.
class TestCommandsNgircd : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void storedCommandAnswered();

private:
    void writeCommandFile(const QByteArray &content);
    // Says text in the channel and returns the texts of the next count PRIVMSGs the bot sends there.
    QByteArrayList ask(const QByteArray &text, int count);

    ScratchDir m_dir{ScratchDir::WithProfileDir};
    NgircdServer m_server;
    IrcTestClient m_user;
    QByteArray m_botMask;
};

void TestCommandsNgircd::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
}

void TestCommandsNgircd::writeCommandFile(const QByteArray &content)
{
    // As another program would: straight into the file.
    QVERIFY(WriteBytes(ProfilePath(QStringLiteral("home.mao")), content));
}

QByteArrayList TestCommandsNgircd::ask(const QByteArray &text, int count)
{
    m_user.send("PRIVMSG " + QByteArray(BotUnderTest::Channel) + " :" + text);
    const QByteArray head = m_botMask + " PRIVMSG " + BotUnderTest::Channel + " :";
    QByteArrayList texts;
    for (const QByteArray &line : m_user.waitForLines(IrcTestClient::command("PRIVMSG"), count))
        texts += line.startsWith(head) ? line.mid(head.size()) : "unexpected: " + line;
    return texts;
}

void TestCommandsNgircd::storedCommandAnswered()
{
    writeCommandFile("C!hi\r\nMhello\r\nM\r\nMbye\r\n");

    BotUnderTest bot("127.0.0.1", m_server.port(), "HomeBot");
    bot.profile.Name = "home";
    CommandStore commands(bot.profile);
    bot.session.setReplyLookup([&commands](const QByteArray &text) { return commands.CommandReply(text); });
    QVERIFY(m_user.registerAs(m_server.port(), "Asker"));
    QVERIFY(m_user.join(BotUnderTest::Channel));
    bot.session.OnlineButtonClick();
    QTRY_COMPARE_WITH_TIMEOUT(bot.view(), BotUnderTest::online(), 10'000);
    m_botMask = ":HomeBot!~Tervalon@" + m_user.host();
    QCOMPARE(m_user.waitForLine(IrcTestClient::from("HomeBot")), m_botMask + " JOIN :" + BotUnderTest::Channel);

    // Matched without regard to case; the empty reply line leaves as one space,
    // which the server trims when it relays it.
    QCOMPARE(ask("!HI", 3), (QByteArrayList{"hello", "", "bye"}));

    // Another program rewrites the file while the bot is online: the next message gets the new text.
    writeCommandFile("C!hi\r\nMchanged by hand\r\n");
    QCOMPARE(ask("!hi", 1), QByteArrayList{"changed by hand"});

    // The program's own writes count at once too.
    commands.AddCommand("!rules", {"be nice", "no spam"});
    QCOMPARE(ask("!Rules", 2), (QByteArrayList{"be nice", "no spam"}));
    QVERIFY(commands.ReplaceCommand("!rules", {"be kind"}));
    QCOMPARE(ask("!rules", 1), QByteArrayList{"be kind"});

    // Once the command is gone, asking gets nothing: the next thing the bot says is the marker's answer.
    QVERIFY(commands.DeleteCommand("!rules", 3));
    commands.AddCommand("!marker", {"marker"});
    m_user.send("PRIVMSG " + QByteArray(BotUnderTest::Channel) + " :!rules");
    QCOMPARE(ask("!marker", 1), QByteArrayList{"marker"});
    QVERIFY(bot.errors().isEmpty());
}

QTEST_GUILESS_MAIN(TestCommandsNgircd)
#include "tst_commands_ngircd.moc"
