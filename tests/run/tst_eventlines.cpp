// SPDX-License-Identifier: GPL-3.0-or-later
#include "run/EventLines.h"

#include <QTest>

#include <unistd.h>

// The headless program's lines: a time stamp on a terminal, the journal's
// priority under systemd, the event's text (already escaped) after it.
class TestEventLines : public QObject
{
    Q_OBJECT
private slots:
    void line_data();
    void line();
    void writtenWhole();
};

// Lets the rows carry these types as columns, which QFETCH then reads back by type.
Q_DECLARE_METATYPE(EventLines::Stamp)
Q_DECLARE_METATYPE(SessionEvent::Kind)

// 2027-01-02 08:30:00.123 UTC
constexpr qint64 When = 1798878600123;

void TestEventLines::line_data()
{
    QTest::addColumn<EventLines::Stamp>("stamp");
    QTest::addColumn<SessionEvent::Kind>("kind");
    QTest::addColumn<QString>("line");
    using K = SessionEvent::Kind;
    const auto time = EventLines::Stamp::Time;
    const auto journal = EventLines::Stamp::Priority;
    // The two time rows differ only in kind and expect the same line: a time stamp does not show
    // the severity.
    QTest::newRow("time, information") << time << K::Joined << QStringLiteral("2027-01-02T08:30:00.123Z Joined #a");
    QTest::newRow("time, error") << time << K::EndedForGood << QStringLiteral("2027-01-02T08:30:00.123Z Joined #a");
    // The numbers are syslog priorities, where lower is more severe: 6 information, 4 warning, 3
    // error.
    QTest::newRow("journal, information") << journal << K::Joined << QStringLiteral("<6>Joined #a");
    QTest::newRow("journal, answered") << journal << K::Answered << QStringLiteral("<6>Joined #a");
    QTest::newRow("journal, warning: closed") << journal << K::Closed << QStringLiteral("<4>Joined #a");
    QTest::newRow("journal, warning: reconnecting") << journal << K::Reconnecting << QStringLiteral("<4>Joined #a");
    QTest::newRow("journal, warning: kicked") << journal << K::Kicked << QStringLiteral("<4>Joined #a");
    QTest::newRow("journal, error: refused") << journal << K::Refused << QStringLiteral("<3>Joined #a");
    QTest::newRow("journal, error: login failed") << journal << K::LoginFailed << QStringLiteral("<3>Joined #a");
    QTest::newRow("journal, error: ended for good") << journal << K::EndedForGood << QStringLiteral("<3>Joined #a");
}

void TestEventLines::line()
{
    QFETCH(EventLines::Stamp, stamp);
    QFETCH(SessionEvent::Kind, kind);
    QFETCH(QString, line);
    const SessionEvent event{When, kind, QStringLiteral("Joined #a")};
    // The severity comes from the event's kind, so a journal row checks both steps at once: Kicked
    // has to become a warning, and a warning "<4>".
    QCOMPARE(EventLines::Line(stamp, event.msecsSinceEpoch, event.severity(), event.text), line);
}

// One line a write, in UTF-8, ending in a line feed.
void TestEventLines::writtenWhole()
{
    // Both lines fit into the pipe's buffer, so they can be written before anything reads.
    int fds[2];
    QCOMPARE(::pipe(fds), 0);
    const EventLines lines(fds[1], EventLines::Stamp::Priority);
    // The é has to leave as the two bytes C3 A9. The backslash and x0D are four ordinary
    // characters, escaped beforehand, and must pass unchanged.
    lines.write(SessionEvent{When, SessionEvent::Kind::Refused, QStringLiteral("Caf\u00e9 \\x0D")});
    // This overload takes a bare severity, for a message that belongs to no session event.
    lines.write(SessionEvent::Severity::Warning, QStringLiteral("The ident port 113 stayed taken"));
    ::close(fds[1]);
    QByteArray got;
    char buffer[256];
    ssize_t n;
    // read() returns 0 only once the write end is closed; were it still open, this loop would wait
    // forever.
    while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0)
        got.append(buffer, n);
    ::close(fds[0]);
    // Comparing all bytes at once also catches a missing line feed, a doubled one or a wrong
    // order.
    QCOMPARE(got, QByteArray("<3>Caf\xC3\xA9 \\x0D\n<4>The ident port 113 stayed taken\n"));
}

QTEST_GUILESS_MAIN(TestEventLines)
#include "tst_eventlines.moc"
