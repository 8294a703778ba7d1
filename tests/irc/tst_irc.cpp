// SPDX-License-Identifier: GPL-3.0-or-later
#include "bot/AccountLogin.h"
#include "bot/IRC.h"
#include "bot/IrcMessage.h"
#include "bot/InfoBox.h"

#include <QTest>

// Every wire text compared whole, byte for byte.
class TestIRC : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test pairs each test with the function of the same name ending in _data and calls it once
    // for every row. The last two tests have no table.
    void builders_data();
    void builders();
    void lineEnds_data();
    void lineEnds();
    void parsers_data();
    void parsers();
    void params_data();
    void params();
    void splitText_data();
    void splitText();
    void privMsgFitsRelayedLine();
    void infoBox();
};


void TestIRC::builders_data()
{
    QTest::addColumn<QByteArray>("built");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("login") << IRC::MakeLogin("bot", "Tervalon", "R") << QByteArray("NICK bot\r\nUSER Tervalon 0 0 :R\r\n");
    QTest::newRow("login empty nick") << IRC::MakeLogin("", "Tervalon", "") << QByteArray("NICK \r\nUSER Tervalon 0 0 :\r\n");
    // Only the line end goes; what followed it stays as part of the nick. The forged JOIN thus
    // never starts a line of its own.
    QTest::newRow("login forged line dropped") << IRC::MakeLogin("bot\r\nJOIN #x", "u", "r")
                                               << QByteArray("NICK botJOIN #x\r\nUSER u 0 0 :r\r\n");
    QTest::newRow("ident empty request") << IRC::MakeIdentReply("", "Tervalon", "Tervalon")
                                         << QByteArray(" : USERID : Tervalon : Tervalon\r\n");
    QTest::newRow("ident request with CR LF") << IRC::MakeIdentReply("51410 , 6667\r\n", "Tervalon", "Tervalon")
                                              << QByteArray("51410 , 6667 : USERID : Tervalon : Tervalon\r\n");
    // The length of 6 is given because the literal would otherwise end at its NUL. That byte is
    // dropped and the spaces on both sides stay.
    QTest::newRow("ident NUL dropped") << IRC::MakeIdentReply(QByteArray("1 ,\0 2", 6), "S", "U")
                                       << QByteArray("1 , 2 : USERID : S : U\r\n");
    QTest::newRow("pong token") << IRC::MakePong("PING :irc.example") << QByteArray("PONG irc.example\r\n");
    QTest::newRow("pong bare parameter") << IRC::MakePong("PING abcdef") << QByteArray("PONG abcdef\r\n");
    QTest::newRow("pong token with spaces") << IRC::MakePong("PING :a b") << QByteArray("PONG a b\r\n");
    QTest::newRow("pong no parameter") << IRC::MakePong("PING") << QByteArray("PONG \r\n");
    QTest::newRow("pong short") << IRC::MakePong("PING :") << QByteArray("PONG \r\n");
    QTest::newRow("pong lone CR dropped") << IRC::MakePong("PING :a\rb") << QByteArray("PONG ab\r\n");
    // "PONG " takes 5 bytes and CR LF 2, which leaves 505 of the 512 for the token. The cut falls
    // on the token, so the line end is kept.
    QTest::newRow("pong to a 600-byte token: 512 bytes, no more")
        << IRC::MakePong("PING :" + QByteArray(600, 't')) << "PONG " + QByteArray(505, 't') + "\r\n";
    QTest::newRow("pong that just fits") << IRC::MakePong("PING :" + QByteArray(505, 't'))
                                         << "PONG " + QByteArray(505, 't') + "\r\n";
    QTest::newRow("quit") << IRC::MakeQuit("bye") << QByteArray("QUIT :bye\r\n");
    QTest::newRow("quit empty") << IRC::MakeQuit("") << QByteArray("QUIT :\r\n");
    QTest::newRow("nick") << IRC::MakeNick("TvBot_") << QByteArray("NICK TvBot_\r\n");
    QTest::newRow("ping") << IRC::MakePing("tv42") << QByteArray("PING :tv42\r\n");
    QTest::newRow("ping with a line end in its token") << IRC::MakePing("a\r\nQUIT") << QByteArray("PING :aQUIT\r\n");
    QTest::newRow("mode") << IRC::MakeMode("TvBot", "+B") << QByteArray("MODE TvBot +B\r\n");
    QTest::newRow("join") << IRC::MakeJoin("#tervalon") << QByteArray("JOIN #tervalon\r\n");
    QTest::newRow("join channel as typed") << IRC::MakeJoin("noprefix") << QByteArray("JOIN noprefix\r\n");
    QTest::newRow("join forged line dropped") << IRC::MakeJoin("#a\nPRIVMSG x :y")
                                              << QByteArray("JOIN #aPRIVMSG x :y\r\n");
    QTest::newRow("privmsg") << IRC::MakePrivMsg("#c", "hello") << QByteArray("PRIVMSG #c :hello\r\n");
    QTest::newRow("privmsg empty text") << IRC::MakePrivMsg("#c", "") << QByteArray("PRIVMSG #c :\r\n");
    // The literal is split because a hex escape takes every hex digit that follows: "\x0315" would
    // be one escape, not the colour byte and "15".
    QTest::newRow("privmsg keeps colours")
        << IRC::MakePrivMsg("#c", "\x02\x03" "15,1|x") << QByteArray("PRIVMSG #c :\x02\x03" "15,1|x\r\n");
    QTest::newRow("privmsg high bytes kept") << IRC::MakePrivMsg("#c", "\xe4\xff") << QByteArray("PRIVMSG #c :\xe4\xff\r\n");
    QTest::newRow("notice") << IRC::MakeNotice("al", "\x01VERSION Tervalon 1.00\x01")
                            << QByteArray("NOTICE al :\x01VERSION Tervalon 1.00\x01\r\n");
    QTest::newRow("notice forged line dropped") << IRC::MakeNotice("al\r\nQUIT", "a\nb") << QByteArray("NOTICE alQUIT :ab\r\n");
    // No channels give no text at all, not a JOIN without a parameter.
    QTest::newRow("joins: none") << IRC::MakeJoins({}) << QByteArray();
    QTest::newRow("joins: one") << IRC::MakeJoins({{"#tervalon", ""}}) << QByteArray("JOIN #tervalon\r\n");
    // The server pairs keys with channels by position, so the channels with keys have to come
    // first: s3cret goes to #club, k2 to #den. Within each group the order given is kept.
    QTest::newRow("joins: keyed first, keys after")
        << IRC::MakeJoins({{"#tervalon", ""}, {"#open", ""}, {"#club", "s3cret"}, {"#den", "k2"}})
        << QByteArray("JOIN #club,#den,#tervalon,#open s3cret,k2\r\n");
    QTest::newRow("joins: one keyed alone") << IRC::MakeJoins({{"#club", "k"}}) << QByteArray("JOIN #club k\r\n");
    {
        // 20 channels of 50 bytes: 9 fit in a line of 510 bytes ("JOIN " + 9 * 51 - 1 = 463), the 10th would not.
        QList<IRC::JoinEntry> many;
        QByteArray expected;
        QByteArray line;
        for (int i = 0; i < 20; ++i) {
            // '#' and 49 bytes make names of 50, with the number at the end to tell them apart.
            const QByteArray name = '#' + QByteArray::number(i).rightJustified(49, 'c');
            many.append(IRC::JoinEntry{name, {}});
            line += (line.isEmpty() ? "" : ",") + name;
            // A line is closed after every ninth channel and after the last one: i = 8, 17 and 19,
            // so the lines hold 9, 9 and 2 channels.
            if (i % 9 == 8 || i == 19) {
                expected += "JOIN " + line + "\r\n";
                line.clear();
            }
        }
        QTest::newRow("joins: long list cut into lines of 512 bytes") << IRC::MakeJoins(many) << expected;
        QList<IRC::JoinEntry> keyed;
        for (int i = 0; i < 6; ++i)
            keyed.append(IRC::JoinEntry{'#' + QByteArray(49, char('a' + i)), QByteArray(32, char('A' + i))});
        // Six channels of 50 bytes with keys of 32: "JOIN " + 305 + " " + 197 = 508 bytes; a seventh would pass 510.
        QByteArray names;
        QByteArray keys;
        for (int i = 0; i < 6; ++i) {
            names += (i ? "," : "") + keyed[i].channel;
            keys += (i ? "," : "") + keyed[i].key;
        }
        QTest::newRow("joins: six keyed fit in one line of 508 bytes") << IRC::MakeJoins(keyed)
                                                                       << "JOIN " + names + ' ' + keys + "\r\n";
        // Short as it is, it adds ",#g" and ",G": 508 + 5 = 513, over the 510 left beside the line
        // end. Channel and key move to the next line together.
        keyed.append(IRC::JoinEntry{"#g", "G"});
        QTest::newRow("joins: the seventh keyed goes to a line of its own")
            << IRC::MakeJoins(keyed) << "JOIN " + names + ' ' + keys + "\r\nJOIN #g G\r\n";
    }
}

void TestIRC::builders()
{
    QFETCH(QByteArray, built);
    QFETCH(QByteArray, expected);
    QCOMPARE(built, expected);
}

namespace {
// What the account login writes on its way from CAP LS to its abort: each
// text as it hands it on.
QList<std::pair<const char *, QByteArray>> LoginTexts()
{
    QList<std::pair<const char *, QByteArray>> texts;
    // The label for whatever the login hands on next. It has to be set before each call of
    // handleLine, because the first callback files its text under the value it finds.
    const char *name = "";
    bool aborted = false;
    // Three callbacks: one takes ordinary texts, one the abort line, and the third does nothing
    // here. The first two hold references to the locals above, so these are declared before the
    // login and outlive it.
    AccountLogin login({[&](const QByteArray &lines) {
                            texts += {name, lines};
                            return AccountLogin::Queued{};
                        },
                        [&](const QByteArray &line) {
                            texts += {"AUTHENTICATE * (the abort)", line};
                            aborted = true;
                            // Set while the abort is being handled, so that a text coming
                            // afterwards is filed as CAP END without another step from here.
                            name = "CAP END";
                        },
                        [](const AccountLogin::Queued &) {}});
    login.setIntervals({5'000, 1});
    // begin() returns its text instead of passing it to the callback, so it is entered by hand.
    // The password length is chosen for the sum: name, NUL, name, NUL and password are 5 + 1 + 5 +
    // 1 + 588 = 600 bytes, which is 800 in base64.
    texts += {"CAP LS", login.begin({LoginMechanism::Plain, "tvbot", QByteArray(588, 'p')})};
    name = "CAP REQ";
    // From here on the test plays the server: it offers sasl, grants it, and asks for the
    // credentials. Then it falls silent, and the login has to give up by itself.
    login.handleLine(":srv CAP * LS :sasl");
    name = "AUTHENTICATE PLAIN";
    login.handleLine(":srv CAP * ACK :sasl");
    name = "AUTHENTICATE, 800 bytes of base64 and +";
    login.handleLine("AUTHENTICATE +");
    // Without the abort in time the texts are short of it, which the table checks.
    static_cast<void>(QTest::qWaitFor([&aborted] { return aborted; }, 5'000));
    // In full there are six entries in the order of the exchange. The labels point to string
    // literals, so they stay valid after the return.
    return texts;
}
} // namespace

// RFC 1459 and 2812 end a message with CR LF, and a strict peer reads no
// other end: every line the bot writes, whatever its arguments hold, ends so.
void TestIRC::lineEnds_data()
{
    QTest::addColumn<QByteArray>("text");
    // How many complete lines the text should hold, counted by their CR LF.
    QTest::addColumn<int>("lines");

    QTest::newRow("NICK") << IRC::MakeNick("TvBot") << 1;
    QTest::newRow("NICK and USER") << IRC::MakeLogin("TvBot", "Tervalon", "Tervalon IRC bot") << 2;
    // A CR, an LF and a pair of both, one in each argument: the two ends the builder writes itself
    // must be the only ones left.
    QTest::newRow("NICK and USER, line ends in the arguments") << IRC::MakeLogin("a\r", "b\n", "c\r\nd") << 2;
    QTest::newRow("JOIN") << IRC::MakeJoin("#tervalon") << 1;
    QTest::newRow("PONG") << IRC::MakePong("PING :irc.example") << 1;
    QTest::newRow("PONG to a PING with a CR in it") << IRC::MakePong("PING :a\rb\r") << 1;
    QTest::newRow("PING") << IRC::MakePing("tervalon-1") << 1;
    QTest::newRow("PRIVMSG") << IRC::MakePrivMsg("#tervalon", "hello") << 1;
    QTest::newRow("PRIVMSG, line ends in the text") << IRC::MakePrivMsg("#tervalon", "a\r\nb\n") << 1;
    QTest::newRow("QUIT") << IRC::MakeQuit("\x02\x03" "8,1 bye") << 1;
    QTest::newRow("MODE") << IRC::MakeMode("TvBot", "+B") << 1;
    QTest::newRow("ident reply") << IRC::MakeIdentReply("51410 , 6667\r\n", "Tervalon", "Tervalon") << 1;
    // The exchange runs while the table is being filled, and its texts become rows like the
    // others.
    const auto texts = LoginTexts();
    // The number is counted from the text itself, so these rows check the form of the line ends.
    // How many there should be is checked below.
    for (const auto &[name, text] : texts)
        QTest::newRow(name) << text << int(text.count('\n'));
    // This has to come before the next line: a failed QCOMPARE leaves the function, so texts[3] is
    // not touched when the exchange stopped early.
    QCOMPARE(texts.size(), 6);
    // 800 bytes are two pieces of 400. A last piece of full length does not show that it is the
    // last, so an empty one, written as "+", has to follow.
    QCOMPARE(texts[3].second.count('\n'), 3); // two full pieces and "+"
}

void TestIRC::lineEnds()
{
    QFETCH(QByteArray, text);
    QFETCH(int, lines);
    // Keeps a row with an empty text and a count of 0 from being accepted as well-formed.
    QVERIFY(lines >= 1);
    QVERIFY(text.endsWith("\r\n"));
    QCOMPARE(int(text.count("\r\n")), lines);
    // No LF without its CR, and no CR elsewhere.
    QCOMPARE(int(text.count('\n')), lines);
    // Pairs, LFs and CRs are equal in number, so every one of them belongs to a pair.
    QCOMPARE(int(text.count('\r')), lines);
}

void TestIRC::parsers_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("ping");
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QByteArray>("text");

    QTest::newRow("end of motd") << QByteArray(":irc.local 376 bot :End of MOTD command")
                                 << false << QByteArray("376") << QByteArray("End of MOTD command");
    QTest::newRow("privmsg") << QByteArray(":alice!a@host PRIVMSG #c :!rules")
                             << false << QByteArray("PRIVMSG") << QByteArray("!rules");
    // The command is empty although the line has one: it is read only from lines with a prefix,
    // and a PING without one is recognised by IsPing.
    QTest::newRow("ping") << QByteArray("PING :token") << true << QByteArray() << QByteArray("token");
    // The first four bytes decide, and they are compared with regard to case, as the next row
    // shows.
    QTest::newRow("PINGX is a ping") << QByteArray("PINGX") << true << QByteArray() << QByteArray();
    QTest::newRow("lower-case ping") << QByteArray("ping :x") << false << QByteArray() << QByteArray("x");
    QTest::newRow("prefixed PING is no ping") << QByteArray(":srv PING :x") << false << QByteArray("PING") << QByteArray("x");
    QTest::newRow("short line") << QByteArray("PIN") << false << QByteArray() << QByteArray();
    QTest::newRow("empty") << QByteArray() << false << QByteArray() << QByteArray();
    QTest::newRow("prefix only") << QByteArray(":word") << false << QByteArray() << QByteArray();
    // The command counts only when something follows it; with the "c" of the next row, "b" is
    // taken.
    QTest::newRow("one space") << QByteArray(":a b") << false << QByteArray() << QByteArray();
    QTest::newRow("last parameter without colon") << QByteArray(":a b c") << false << QByteArray("b") << QByteArray("c");
    QTest::newRow("last parameter, spaces after") << QByteArray(":a b c d  ") << false << QByteArray("b") << QByteArray("d");
    QTest::newRow("two spaces") << QByteArray(":a  b") << false << QByteArray() << QByteArray();
    QTest::newRow("colon alone") << QByteArray(":a") << false << QByteArray() << QByteArray();
    // A colon starts the text only after a space. Here it ends a word, so there is no text.
    QTest::newRow("colon last") << QByteArray("x:") << false << QByteArray() << QByteArray();
    QTest::newRow("double colon is a prefix") << QByteArray("::y") << false << QByteArray() << QByteArray();
    QTest::newRow("colon in prefix") << QByteArray(":a:b PRIVMSG #c :t") << false << QByteArray("PRIVMSG")
                                     << QByteArray("t");
    // The "::" of the address stands in the prefix, so looking for the first or second colon of
    // the line would cut the text in the wrong place.
    QTest::newRow("IPv6 host") << QByteArray(":Sixer!~sixer@0::1 PRIVMSG #tervalon :!hi") << false
                               << QByteArray("PRIVMSG") << QByteArray("!hi");
    // The first colon after a space starts the text, and a later one belongs to it: the result is
    // "a :b".
    QTest::newRow("cloak with colons") << QByteArray(":u!i@2001:db8:a::/ip PRIVMSG #c :a :b") << false
                                       << QByteArray("PRIVMSG") << QByteArray("a :b");
    QTest::newRow("trailing empty") << QByteArray(":a!b@c PRIVMSG #c :") << false << QByteArray("PRIVMSG") << QByteArray();
    QTest::newRow("text without colon") << QByteArray(":a!b@::1 PRIVMSG #c !hi") << false << QByteArray("PRIVMSG")
                                        << QByteArray("!hi");
    QTest::newRow("colon inside a middle parameter") << QByteArray(":s 005 b A=x:y :are supported") << false
                                                     << QByteArray("005") << QByteArray("are supported");
    QTest::newRow("notice") << QByteArray(":s NOTICE * :hi") << false << QByteArray("NOTICE") << QByteArray("hi");
    // The LF hides the colon of the prefix, so the line has no prefix and therefore no command,
    // while the text is still found.
    QTest::newRow("leading LF") << QByteArray("\n:s 376 b :x") << false << QByteArray() << QByteArray("x");
}

void TestIRC::parsers()
{
    QFETCH(QByteArray, line);
    QFETCH(bool, ping);
    QFETCH(QByteArray, command);
    QFETCH(QByteArray, text);
    QCOMPARE(IRC::IsPing(line), ping);
    QCOMPARE(IRC::ExtractCommand(line), command);
    QCOMPARE(IRC::ExtractText(line), text);
    // The read path's views give the same bytes, in place.
    const auto inLine = [&line](QByteArrayView part) {
        return part.isEmpty()
            || (part.data() >= line.constData() && part.data() + part.size() <= line.constData() + line.size());
    };
    QCOMPARE(IRC::CommandOf(line).toByteArray(), command);
    QCOMPARE(IRC::TextOf(line).toByteArray(), text);
    // The views copy nothing, so the line must live at least as long as they do. A view into a
    // temporary could hold equal bytes and would still fail here.
    QVERIFY(inLine(IRC::CommandOf(line)));
    QVERIFY(inLine(IRC::TextOf(line)));
}

void TestIRC::params_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArrayList>("params");
    QTest::addColumn<QByteArray>("nick");

    QTest::newRow("isupport") << QByteArray(":s 005 bot NICKLEN=9 BOT=B :are supported by this server")
                              << QByteArrayList{"bot", "NICKLEN=9", "BOT=B", "are supported by this server"} << QByteArray("s");
    // Without a prefix the nick is empty. The colon inside "Link:" is part of the last parameter,
    // whose own leading colon is dropped.
    QTest::newRow("no prefix") << QByteArray("ERROR :Closing Link: 127.0.0.1 (Excess Flood)")
                               << QByteArrayList{"Closing Link: 127.0.0.1 (Excess Flood)"} << QByteArray();
    QTest::newRow("prefix with colons") << QByteArray(":u!i@::1 NICK new") << QByteArrayList{"new"} << QByteArray("u");
    // Several spaces in a row separate like one and produce no empty parameters.
    QTest::newRow("double spaces") << QByteArray(":s  474  bot  #c :Cannot join") << QByteArrayList{"bot", "#c", "Cannot join"} << QByteArray("s");
    // A colon with nothing behind it is still a parameter, an empty one; the next row has none at
    // all.
    QTest::newRow("empty trailing") << QByteArray(":s 001 bot :") << QByteArrayList{"bot", ""} << QByteArray("s");
    QTest::newRow("command only") << QByteArray(":s 001") << QByteArrayList{} << QByteArray("s");
    QTest::newRow("empty") << QByteArray() << QByteArrayList{} << QByteArray();
    QTest::newRow("nick at host") << QByteArray(":n@h PRIVMSG x :y") << QByteArrayList{"x", "y"} << QByteArray("n");
    // A prefix without "!" or "@" is returned whole, so the name of a server comes out as the
    // nick.
    QTest::newRow("server prefix") << QByteArray(":irc.example.org 433 * n :in use") << QByteArrayList{"*", "n", "in use"}
                                   << QByteArray("irc.example.org");
    QTest::newRow("spaces after the last parameter") << QByteArray("PING abc  ") << QByteArrayList{"abc"} << QByteArray();
    // More than the protocol's 15: none is lost, the text is still the last.
    QByteArray many = ":s 005 bot";
    QByteArrayList manyParams{"bot"};
    // With the nick in front and the text behind, the 25 tokens make 27 parameters.
    for (int i = 1; i <= 25; ++i) {
        many += " T" + QByteArray::number(i);
        manyParams += "T" + QByteArray::number(i);
    }
    QTest::newRow("25 tokens") << many + " :are supported" << manyParams + QByteArrayList{"are supported"}
                               << QByteArray("s");
}

void TestIRC::params()
{
    QFETCH(QByteArray, line);
    QFETCH(QByteArrayList, params);
    QFETCH(QByteArray, nick);
    QCOMPARE(IRC::NickOf(line).toByteArray(), nick);
    // Copied into an array because the views cannot be compared with the expected list directly.
    QByteArrayList found;
    for (QByteArrayView param : IRC::ParamsOf(line))
        found += param.toByteArray();
    QCOMPARE(found, params);
    // The message read once says the same as the readers of the line.
    const IrcMessage message = IrcMessage::Parse(line);
    QByteArrayList parsed;
    for (QByteArrayView param : message.params)
        parsed += param.toByteArray();
    QCOMPARE(parsed, params);
    QCOMPARE(message.nick.toByteArray(), nick);
    // last() needs a list that is not empty, so a line without parameters is expected to have an
    // empty text.
    QCOMPARE(message.text().toByteArray(), params.isEmpty() ? QByteArray() : params.last());
    // The table has no column for the prefix, so the two readers are compared with each other.
    QCOMPARE(message.prefix.toByteArray(), IRC::PrefixOf(line).toByteArray());
}

void TestIRC::splitText_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("max");
    QTest::addColumn<QByteArrayList>("pieces");

    // An empty text gives one empty piece and not an empty list.
    QTest::newRow("empty") << QByteArray() << 4 << QByteArrayList{QByteArray()};
    QTest::newRow("fits") << QByteArray("abcd") << 4 << QByteArrayList{"abcd"};
    QTest::newRow("one over") << QByteArray("abcde") << 4 << QByteArrayList{"abcd", "e"};
    // A text that ends exactly at a limit leaves no empty piece behind.
    QTest::newRow("exact multiple") << QByteArray("abcdefgh") << 4 << QByteArrayList{"abcd", "efgh"};
}

void TestIRC::splitText()
{
    QFETCH(QByteArray, text);
    QFETCH(int, max);
    QFETCH(QByteArrayList, pieces);
    QCOMPARE(IRC::SplitText(text, max), pieces);
}

void TestIRC::privMsgFitsRelayedLine()
{
    // The longest channel, the longest nick and a long host: the relayed line stays within 512 bytes.
    const QByteArray channel(25, 'c');
    // What the server puts in front when it passes the line on: 1 + 30 + 11 + 50 + 1 = 93 bytes.
    const QByteArray prefix = ':' + QByteArray(30, 'n') + "!~Tervalon@" + QByteArray(50, 'h') + ' ';
    const int max = IRC::MaxPrivMsgText(channel);
    // "PRIVMSG ", the channel, " :" and CR LF take 8 + 25 + 2 + 2 = 37 bytes, so 512 - 93 - 37 =
    // 382 bytes of text would just fit. The lower bound notices a limit that wastes space; the
    // exact check is the last one.
    QVERIFY(max >= 350);
    QVERIFY(max <= 400);
    const QByteArray relayed = prefix + IRC::MakePrivMsg(channel, QByteArray(max, 'x')); // CR LF included
    QVERIFY2(relayed.size() <= 512, QByteArray::number(relayed.size()).constData());
}

void TestIRC::infoBox()
{
    const QByteArray start("\x02\x03" "15,1|");
    // The 31 dashes set the inner width. Every row below must come to 31 visible characters, since
    // colour codes take up no room on the screen.
    const QByteArray rule = start + QByteArray(31, '-') + '|';
    const QByteArrayList box = InfoBox();
    // Checked first, as the rows are then read by index.
    QCOMPARE(box.size(), 7);
    QCOMPARE(box[0], rule);
    // 8 letters and 23 spaces make the 31; the closing "15" puts back the colour of the frame
    // before the padding.
    QCOMPARE(box[1], start + "\x03" "8Tervalon\x03" "15" + QByteArray(23, ' ') + '|');
    QCOMPARE(box[2], start + "Version 1.00" + QByteArray(19, ' ') + '|');
    // 12 characters of label, 9 of name and 10 spaces: 31 again.
    QCOMPARE(box[3], start + "Written by: \x03" "8Valkenaar\x03" "15" + QByteArray(10, ' ') + '|');
    QCOMPARE(box[4], start + "eMail: \x03" "8tervalon.bot@example.com\x03" "15|");
    // 10 + 18 + 3 = 31, with the spaces written out. The row above needs none, as its label and
    // address fill the width with 7 + 24.
    QCOMPARE(box[5], start + "Homepage: \x03" "8www.example.com/tv\x03" "15   |");
    QCOMPARE(box[6], rule);
}

QTEST_GUILESS_MAIN(TestIRC)
#include "tst_irc.moc"
