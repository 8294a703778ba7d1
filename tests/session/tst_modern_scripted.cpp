// SPDX-License-Identifier: GPL-3.0-or-later
// A modern server's lines, exact bytes: capabilities, tags, replayed history,
// UTF8ONLY, MONITOR and standard replies, through the whole session.
#include "tests/support/BotUnderTest.h"
#include "tests/support/LoginLines.h"
#include "tests/support/ScriptedServer.h"

#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

// Plays fixed server lines to a whole bot session and compares, byte for byte, what the bot sends
// back, along with the events and errors it reports. Each row holds the server's reads, the bytes
// expected in return, the event texts and the errors. dialogues() logs a bot in to a
// ScriptedServer, feeds it the reads one at a time, and ends with a PING whose PONG marks the end
// of the bot's output. Replies() serves as the bot's reply lookup, and the shared constants keep
// the capability order the same in script and expectation.
class TestModernScripted : public QObject
{
    Q_OBJECT
private slots:
    void dialogues_data();
    void dialogues();
};

namespace {
// Commands are matched as Latin-1, one byte for é, so a UTF-8 command has to be converted before
// it is found here. An empty list means no answer.
QByteArrayList Replies(const QByteArray &text)
{
    if (text == "!rules")
        return {"Be kind"};
    if (text == "!caf\xe9")
        return {"caf\xe9 au lait"};
    if (text == "!long")
        return {QByteArray(460, '\xe9')};
    return {};
}

const QByteArray Wanted = "message-tags server-time batch account-tag extended-join account-notify multi-prefix";
// Offers two more than the bot wants: echo-message and sasl must not turn up in its CAP REQ.
const QByteArray Ls = ":srv CAP * LS :" + Wanted + " echo-message sasl\r\n";
const QByteArray Ack = ":srv CAP * ACK :" + Wanted + "\r\n";
const QByteArray Greet = ":srv 001 TvBot :Welcome\r\n:srv 376 TvBot :End\r\n";
// The server time of the join, 12:00:00, divides history from live talk in the rows below: a line
// stamped 11:30:00 is left alone, one stamped 12:00:01 is answered.
const QByteArray Joined = "@time=2024-05-01T12:00:00.000Z :TvBot!t@h JOIN #tervalon\r\n";
const QByteArray Ask = ":ann!a@h PRIVMSG #tervalon :!rules\r\n";
const QByteArray Answer = "PRIVMSG #tervalon :Be kind\r\n";
const QString Granted = u"Capabilities granted: "_s + QString::fromLatin1(Wanted);
} // namespace

void TestModernScripted::dialogues_data()
{
    QTest::addColumn<QByteArrayList>("reads");
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QStringList>("told");
    QTest::addColumn<QStringList>("errors");

    QTest::newRow("the wanted capabilities, CAP END, then registration")
        << QByteArrayList{Ls, Ack, Greet} << "CAP REQ :" + Wanted + "\r\nCAP END\r\nJOIN #tervalon\r\n"
        << QStringList{Granted} << QStringList{};
    QTest::newRow("a server without CAP: 421, and registration as before")
        << QByteArrayList{":srv 421 * CAP :Unknown command\r\n", Greet} << QByteArray("JOIN #tervalon\r\n")
        << QStringList{} << QStringList{};
    QTest::newRow("NAK: CAP END all the same")
        << QByteArrayList{":srv CAP * LS :batch\r\n", ":srv CAP * NAK :batch\r\n", Greet}
        << QByteArray("CAP REQ :batch\r\nCAP END\r\nJOIN #tervalon\r\n") << QStringList{u"Capabilities refused: batch"_s}
        << QStringList{};
    QTest::newRow("tagged lines answer as untagged ones; a tagged PING is answered")
        << QByteArrayList{Ls, Ack, Greet, Joined, "@time=2024-05-01T12:00:09.000Z;account=ann " + Ask,
                          "@label=1 PING :tagged\r\n"}
        << "CAP REQ :" + Wanted + "\r\nCAP END\r\nJOIN #tervalon\r\n" + Answer + "PONG tagged\r\n"
        << QStringList{Granted, u"Answered !rules for ann!a@h in #tervalon"_s} << QStringList{};
    // The underscore makes the tag key invalid. That line must not be answered as if it had no
    // tags; the same question under a valid tag is.
    QTest::newRow("malformed tags: the line is dropped and counted, the next one answered")
        << QByteArrayList{Greet, "@bad_key=1 " + Ask, "@ok=1 " + Ask}
        << "JOIN #tervalon\r\n" + Answer
        << QStringList{u"1 received lines dropped: their message tags were malformed"_s,
                       u"Answered !rules for ann!a@h in #tervalon"_s}
        << QStringList{};
    // The two signs of history are reported apart: 1 for the line inside the batch, then 2 for the
    // command and the CTCP VERSION stamped 11:30. The VERSION must get no reply either, and the
    // one answer expected belongs to the 12:00:01 line.
    QTest::newRow("history replayed in a chathistory batch and by time is left alone, live talk answered")
        << QByteArrayList{Ls, Ack, Greet, Joined,
                          ":srv BATCH +h chathistory #tervalon\r\n@batch=h;time=2024-05-01T11:00:00.000Z " + Ask
                              + ":srv BATCH -h\r\n",
                          "@time=2024-05-01T11:30:00.000Z " + Ask + "@time=2024-05-01T11:30:00.000Z :ann!a@h PRIVMSG "
                              "#tervalon :\x01VERSION\x01\r\n",
                          "@time=2024-05-01T12:00:01.000Z " + Ask}
        << "CAP REQ :" + Wanted + "\r\nCAP END\r\nJOIN #tervalon\r\n" + Answer
        << QStringList{Granted, u"Left alone 1 replayed command in #tervalon"_s,
                       u"Left alone 2 replayed commands in #tervalon"_s, u"Answered !rules for ann!a@h in #tervalon"_s}
        << QStringList{};
    QTest::newRow("UTF8ONLY: é goes out as C3 A9 and a UTF-8 command matches its Latin-1 form")
        << QByteArrayList{":srv 001 TvBot :Welcome\r\n:srv 005 TvBot UTF8ONLY :are supported\r\n:srv 376 TvBot :End\r\n",
                          ":ann!a@h PRIVMSG #tervalon :!caf\xc3\xa9\r\n"}
        << QByteArray("JOIN #tervalon\r\nPRIVMSG #tervalon :caf\xc3\xa9 au lait\r\n")
        << QStringList{u"Answered !caf\u00e9 for ann!a@h in #tervalon"_s} << QStringList{};
    // 510 less 100 for the relay prefix, less "PRIVMSG #tervalon :": 391 bytes, 195 é of two.
    QByteArray twoByte;
    for (int i = 0; i < 195; ++i)
        twoByte += "\xc3\xa9";
    QByteArray rest;
    for (int i = 0; i < 195; ++i)
        rest += "\xc3\xa9";
    // 460 characters less the 390 already placed leave 70, so the three lines carry 390, 390 and
    // 140 bytes of text. The 391st byte of a full line stays unused, since it would hold half an
    // é.
    QByteArray last;
    for (int i = 0; i < 460 - 390; ++i)
        last += "\xc3\xa9";
    QTest::newRow("UTF8ONLY: a long reply is cut by its converted bytes, never inside a character")
        << QByteArrayList{":srv 001 TvBot :Welcome\r\n:srv 005 TvBot UTF8ONLY :are supported\r\n:srv 376 TvBot :End\r\n",
                          ":ann!a@h PRIVMSG #tervalon :!long\r\n"}
        << "JOIN #tervalon\r\nPRIVMSG #tervalon :" + twoByte + "\r\nPRIVMSG #tervalon :" + rest + "\r\nPRIVMSG #tervalon :"
               + last + "\r\n"
        << QStringList{u"Answered !long for ann!a@h in #tervalon"_s} << QStringList{};
    QTest::newRow("without UTF8ONLY the bytes stay as they are")
        << QByteArrayList{Greet, ":ann!a@h PRIVMSG #tervalon :!caf\xe9\r\n"}
        << QByteArray("JOIN #tervalon\r\nPRIVMSG #tervalon :caf\xe9 au lait\r\n")
        << QStringList{u"Answered !caf\u00e9 for ann!a@h in #tervalon"_s} << QStringList{};
    // The 433 refuses TvBot, so the bot goes on as TvBot_ and watches the nick it wanted. The 731
    // names that nick as offline, and the last read is the server confirming the change back.
    QTest::newRow("MONITOR: watched under another nick, taken back on 731")
        << QByteArrayList{":srv 433 * TvBot :Nickname is already in use\r\n",
                          ":srv 001 TvBot_ :Welcome\r\n:srv 005 TvBot_ MONITOR=100 :are supported\r\n:srv 376 TvBot_ :End\r\n",
                          ":srv 731 TvBot_ :TvBot\r\n", ":TvBot_!t@h NICK :TvBot\r\n"}
        << QByteArray("NICK TvBot_\r\nJOIN #tervalon\r\nMONITOR + TvBot\r\nNICK TvBot\r\nMONITOR - TvBot\r\n")
        << QStringList{u"Regained the nick TvBot"_s} << QStringList{};
    // The FAIL comes twice, but its text is expected once among the events and once among the
    // errors.
    QTest::newRow("FAIL is a refusal shown once; WARN and NOTE only told")
        << QByteArrayList{Greet, ":srv FAIL JOIN CHANNEL_FULL #tervalon :The channel is full\r\n",
                          ":srv FAIL JOIN CHANNEL_FULL #tervalon :The channel is full\r\n",
                          ":srv WARN * SOON :Restart in 5 minutes\r\nNOTE * HELLO :hi\r\n"}
        << QByteArray("JOIN #tervalon\r\n")
        << QStringList{u"FAIL JOIN CHANNEL_FULL: The channel is full"_s, u"WARN * SOON: Restart in 5 minutes"_s,
                       u"NOTE * HELLO: hi"_s}
        << QStringList{u"FAIL JOIN CHANNEL_FULL: The channel is full"_s};
}

void TestModernScripted::dialogues()
{
    QFETCH(QByteArrayList, reads);
    QFETCH(QByteArray, sent);
    QFETCH(QStringList, told);
    QFETCH(QStringList, errors);

    ScriptedServer server;
    BotUnderTest bot("127.0.0.1", server.port());
    bot.session.setReplyLookup(Replies);
    Session::Timeouts timeouts = bot.session.timeouts();
    // Shortens the settling time after replayed lines, so that their summary comes well inside the
    // wait of the checks below.
    timeouts.replaySettleMs = 50;
    bot.session.setTimeouts(timeouts);
    QStringList events;
    connect(&bot.session, &Session::happened, this, [&events](const SessionEvent &event) {
        using K = SessionEvent::Kind;
        // Other Connected events are filtered out, so the rows need not list them; of that kind
        // just the capability texts are kept.
        const bool capabilities = event.kind == K::Connected && event.text.startsWith(u"Capabilities"_s);
        if (capabilities || event.kind == K::Answered || event.kind == K::Ignored || event.kind == K::Refused
            || event.kind == K::ServerNote || event.kind == K::Dropped || event.kind == K::NickRegained)
            events += event.text;
    });
    QVERIFY(bot.goOnline(server));

    QSignalSpy botReads(bot.session.ircClient(), &QIODevice::readyRead);
    for (const QByteArray &read : reads) {
        // Counted before the write, so the wait below holds the next read back until this one has
        // reached the bot's socket. Otherwise TCP could merge two reads into one and the row would
        // test other input.
        const qsizetype before = botReads.size();
        server.write(read);
        QTRY_VERIFY(botReads.size() > before);
    }
    // The PONG is expected as the very last bytes, so an unwanted line sent ahead of it fails the
    // comparison. That is how lines that must get no answer are checked.
    server.write("PING :end\r\n");
    QTRY_COMPARE(server.received(), sent + "PONG end\r\n");
    QTRY_COMPARE(events, told);
    QTRY_COMPARE(bot.errors(), errors);
    QVERIFY(server.isPeerConnected());
}

QTEST_GUILESS_MAIN(TestModernScripted)
#include "tst_modern_scripted.moc"
