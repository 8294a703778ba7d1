// SPDX-License-Identifier: GPL-3.0-or-later
// The message tags of a received line: the grammar, the escapes, the bounds,
// and that tags never change what the rest of the line is.
#include "bot/IrcMessage.h"
#include "bot/MessageTags.h"

#include <QRegularExpression>
#include <QTest>

class TestMessageTags : public QObject
{
    Q_OBJECT
private slots:
    void grammar_data();
    void grammar();
    void restUnchanged_data();
    void restUnchanged();
    void sectionsAgainstTheGrammar_data();
    void sectionsAgainstTheGrammar();
    void longSectionsAgainstTheGrammar_data();
    void longSectionsAgainstTheGrammar();
};

namespace {
// "key=value" pairs looked up in the section: each with the value found, or
// "<none>" for a key that is not there.
using Lookups = QList<QPair<QByteArray, QByteArray>>;
const QByteArray None = "<none>";

// The grammar written as a pattern, to hold the checker to: tags between
// ";", empty ones left out, at least one.
bool ByGrammar(const QByteArray &section)
{
    static const QRegularExpression tag(QStringLiteral(
        R"(\A\+?([A-Za-z0-9-]+(\.[A-Za-z0-9-]+)*/)?[A-Za-z0-9-]+(=[^\x00\r\n ;]*)?\z)"));
    bool any = false;
    for (const QByteArray &one : section.split(';')) {
        if (one.isEmpty())
            continue;
        if (!tag.match(QString::fromLatin1(one)).hasMatch())
            return false;
        any = true;
    }
    return any;
}
} // namespace

void TestMessageTags::grammar_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<Lookups>("lookups");

    QTest::newRow("a value, a tag without one, a client tag")
        << QByteArray("@a=b;c;+d=e :n!u@h PRIVMSG #c :hi") << true
        << Lookups{{"a", "b"}, {"c", ""}, {"+d", "e"}, {"d", None}};
    QTest::newRow("the escapes")
        << QByteArray("@k=a\\:b\\sc\\\\d\\re\\nf :n!u@h PRIVMSG #c :hi") << true
        << Lookups{{"k", QByteArray("a;b c\\d\re\nf")}};
    QTest::newRow("an escaped byte that is no escape stands for itself; a lone \\ at the end is dropped")
        << QByteArray("@k=a\\bc\\;j=x\\ :n!u@h PRIVMSG #c :hi") << true << Lookups{{"k", "abc"}, {"j", "x"}};
    QTest::newRow("an empty value is the empty value")
        << QByteArray("@k=;m :s NOTICE * :x") << true << Lookups{{"k", ""}, {"m", ""}};
    QTest::newRow("a key given twice: the last counts")
        << QByteArray("@k=1;k=2;k=3 :s NOTICE * :x") << true << Lookups{{"k", "3"}};
    QTest::newRow("vendor keys")
        << QByteArray("@example.com/k=v;+draft.example/reply=7 :s NOTICE * :x") << true
        << Lookups{{"example.com/k", "v"}, {"+draft.example/reply", "7"}, {"k", None}};
    QTest::newRow("server-time and account")
        << QByteArray("@time=2024-05-01T12:00:00.000Z;account=ann :ann!a@h PRIVMSG #c :!rules") << true
        << Lookups{{"time", "2024-05-01T12:00:00.000Z"}, {"account", "ann"}};
    QTest::newRow("an empty tag between two ; and after the last is left out")
        << QByteArray("@a=1;;b=2; :s NOTICE * :x") << true << Lookups{{"a", "1"}, {"b", "2"}};
    QTest::newRow("a value may hold = and bytes past 127")
        << QByteArray("@k=a=b\xc3\xa9 :s NOTICE * :x") << true << Lookups{{"k", "a=b\xc3\xa9"}};

    QTest::newRow("malformed: nothing after the @") << QByteArray("@ :s NOTICE * :x") << false << Lookups{};
    QTest::newRow("malformed: only ; ") << QByteArray("@;; :s NOTICE * :x") << false << Lookups{};
    QTest::newRow("malformed: a key with a bad byte")
        << QByteArray("@k_y=1 :s NOTICE * :x") << false << Lookups{};
    QTest::newRow("malformed: an empty key") << QByteArray("@=1 :s NOTICE * :x") << false << Lookups{};
    QTest::newRow("malformed: a client prefix alone") << QByteArray("@+=1 :s NOTICE * :x") << false << Lookups{};
    QTest::newRow("malformed: an empty vendor") << QByteArray("@/k=1 :s NOTICE * :x") << false << Lookups{};
    QTest::newRow("malformed: a vendor with an empty label")
        << QByteArray("@a..b/k=1 :s NOTICE * :x") << false << Lookups{};
    QTest::newRow("malformed: an empty name after the vendor")
        << QByteArray("@a.b/=1 :s NOTICE * :x") << false << Lookups{};
    QTest::newRow("malformed: a NUL in a value")
        << QByteArray("@k=a\0b :s NOTICE * :x", 22) << false << Lookups{};
    QTest::newRow("malformed: a CR in a value") << QByteArray("@k=a\rb :s NOTICE * :x") << false << Lookups{};
    QTest::newRow("malformed: a client + inside a key") << QByteArray("@a+b=1 :s NOTICE * :x") << false << Lookups{};
    QTest::newRow("malformed: a bad byte after a good tag")
        << QByteArray("@time=1;k\xe9y=1 :s NOTICE * :x") << false << Lookups{};
    QTest::newRow("a client vendor key without a value, last")
        << QByteArray("@a=1;+example.com/k :s NOTICE * :x") << true << Lookups{{"+example.com/k", ""}};
    QTest::newRow("malformed: tags and nothing else") << QByteArray("@a=b") << false << Lookups{};
    QTest::newRow("malformed: tags and a space, nothing else") << QByteArray("@a=b ") << false << Lookups{};

    // 8191 with the "@" and the space: 8189 bytes of tags fit, one more does not.
    const QByteArray fits = "k=" + QByteArray(8189 - 2, 'v');
    QTest::newRow("the longest tag section") << "@" + fits + " :s NOTICE * :x" << true
                                             << Lookups{{"k", QByteArray(8187, 'v')}};
    QTest::newRow("malformed: one byte longer") << "@" + fits + "v :s NOTICE * :x" << false << Lookups{};
}

void TestMessageTags::grammar()
{
    QFETCH(QByteArray, line);
    QFETCH(bool, valid);
    QFETCH(Lookups, lookups);

    const IrcMessage message = IrcMessage::Parse(line);
    QVERIFY(message.tagged);
    const bool wellFormed = !message.line.isEmpty() && MessageTags::IsValid(message.tags);
    QCOMPARE(wellFormed, valid);
    for (const auto &[key, expected] : lookups) {
        QByteArray value = "untouched";
        const bool found = MessageTags::Find(message.tags, key, &value);
        QCOMPARE(found ? value : None, expected);
    }
}

void TestMessageTags::restUnchanged_data()
{
    QTest::addColumn<QByteArray>("tags");
    QTest::newRow("one tag") << QByteArray("@a=b ");
    QTest::newRow("several, escapes and a client tag") << QByteArray("@time=x;+typing=active;k=a\\sb ");
    QTest::newRow("two spaces after the tags") << QByteArray("@a  ");
}

// A tagged line reads as the same line without its tags: prefix, nick,
// command and parameters alike.
void TestMessageTags::restUnchanged()
{
    QFETCH(QByteArray, tags);
    for (const QByteArray &rest :
         {QByteArray(":ann!a@h PRIVMSG #chan :!rules now"), QByteArray(":srv 005 bot UTF8ONLY MONITOR=100 :are supported"),
          QByteArray("PING :token"), QByteArray(":srv CAP * LS * :sasl message-tags")}) {
        const IrcMessage plain = IrcMessage::Parse(rest);
        const QByteArray line = tags + rest; // the message's views point into it
        const IrcMessage tagged = IrcMessage::Parse(line);
        QCOMPARE(tagged.line, QByteArrayView(rest));
        QCOMPARE(tagged.prefix, plain.prefix);
        QCOMPARE(tagged.nick, plain.nick);
        QCOMPARE(tagged.command, plain.command);
        QCOMPARE(tagged.params.size(), plain.params.size());
        for (qsizetype i = 0; i < plain.params.size(); ++i)
            QCOMPARE(tagged.params[i], plain.params[i]);
        QVERIFY(!plain.tagged);
        QCOMPARE(plain.tags, QByteArrayView());
    }
}

// Every section of up to five bytes over the bytes that matter to the
// grammar, checked against the grammar written as a pattern: the checker
// takes a fast path for plain keys, and this holds it to the rule.
void TestMessageTags::sectionsAgainstTheGrammar_data()
{
    QTest::addColumn<QByteArray>("alphabet");
    QTest::addColumn<int>("longest");
    QTest::newRow("keys, vendors and client tags") << QByteArray("a+./=;") << 5;
    QTest::newRow("values and the bytes they may not hold") << QByteArray("a=;\0\r\n \\\xe9", 9) << 5;
}

void TestMessageTags::sectionsAgainstTheGrammar()
{
    QFETCH(QByteArray, alphabet);
    QFETCH(int, longest);
    int checked = 0;
    QList<QByteArray> sections{QByteArray()};
    for (int length = 1; length <= longest; ++length) {
        QList<QByteArray> longer;
        for (const QByteArray &shorter : std::as_const(sections))
            for (const char c : alphabet)
                longer += shorter + c;
        for (const QByteArray &section : std::as_const(longer)) {
            if (MessageTags::IsValid(section) != ByGrammar(section))
                QFAIL(("the checker and the grammar differ on " + section.toPercentEncoding()).constData());
            ++checked;
        }
        sections = longer;
    }
    QVERIFY(checked > 1000);
}

// Sections as servers send them, longer than the checker's 16-byte reads
// and than the 64 bytes it reads as masks, with one byte replaced at every
// place by each byte that matters: a key or value ended or broken at the
// start, the middle or the end of a read, and in the last bytes that are
// read again.
void TestMessageTags::longSectionsAgainstTheGrammar_data()
{
    QTest::addColumn<QByteArray>("section");
    QTest::newRow("server-time and account") << QByteArray("time=2027-01-02T17:00:00.000Z;account=user12");
    QTest::newRow("one long value") << QByteArray("k=") + QByteArray(45, 'v');
    QTest::newRow("a short tag after a long one") << QByteArray("msgid=") + QByteArray(31, 'm') + ";a=1";
    QTest::newRow("exactly 16 bytes") << QByteArray("k=abcdefghijklmn");
    QTest::newRow("17 bytes, a client vendor tag") << QByteArray("+example.com/k=vv");
    QTest::newRow("64 bytes") << QByteArray("time=2027-01-02T17:00:00.000Z;account=user12;msgid=") + QByteArray(13, 'm');
    QTest::newRow("longer than 64 bytes, three tags")
        << QByteArray("time=2027-01-02T17:00:00.000Z;account=someone-long;msgid=") + QByteArray(30, 'm');
}

void TestMessageTags::longSectionsAgainstTheGrammar()
{
    QFETCH(QByteArray, section);
    QVERIFY(MessageTags::IsValid(section));
    const QByteArray bytes("=;a+./\0\r\n \\\xe9", 12);
    int invalid = 0;
    for (qsizetype at = 0; at < section.size(); ++at) {
        for (const char c : bytes) {
            QByteArray changed = section;
            changed[at] = c;
            const bool valid = MessageTags::IsValid(changed);
            if (valid != ByGrammar(changed))
                QFAIL(("the checker and the grammar differ on " + changed.toPercentEncoding()).constData());
            invalid += valid ? 0 : 1;
        }
    }
    QVERIFY(invalid > 0);
}

QTEST_GUILESS_MAIN(TestMessageTags)
#include "tst_messagetags.moc"
