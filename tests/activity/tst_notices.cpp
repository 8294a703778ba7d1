// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/Notices.h"

#include <QTest>

using Kind = SessionEvent::Kind;

// Which events make a desktop notification: an end for good, a failed login,
// and five failed reconnections in a row, each told once.
class TestNotices : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test pairs the two slots by name: notices_data() fills the table, then notices() runs
    // once for each row.
    void notices_data();
    void notices();
};

namespace {
// A run of events, in the short form "kind:text" joined by "|".
QList<SessionEvent> Events(const QString &run)
{
    static const QHash<QString, Kind> kinds{
        {u"connecting"_qs, Kind::Connecting}, {u"registered"_qs, Kind::Registered}, {u"closed"_qs, Kind::Closed},
        {u"reconnecting"_qs, Kind::Reconnecting}, {u"ended"_qs, Kind::EndedForGood},
        {u"login-failed"_qs, Kind::LoginFailed}, {u"offline"_qs, Kind::Offline}, {u"joined"_qs, Kind::Joined},
        {u"link-lost"_qs, Kind::LinkLost}};
    QList<SessionEvent> events;
    for (const QString &item : run.split(u'|')) {
        // Only the first colon separates, so "closed:Could not connect: refused 5" gives the kind
        // "closed" and the text "Could not connect: refused 5".
        const QString kind = item.section(u':', 0, 0);
        // Stops the run on a misspelt kind, or on the empty item an empty run splits into; value()
        // would otherwise quietly return a default kind.
        if (!kinds.contains(kind))
            qFatal("unknown kind %s", qPrintable(kind));
        events += SessionEvent{1, kinds.value(kind), item.section(u':', 1)};
    }
    return events;
}

// n failed attempts of the bot's own: each one connecting, closed, reconnecting.
QString Failures(int n)
{
    QStringList run;
    // The numbers show which attempt a notice quotes: the fifth gives "refused 5" and
    // "Reconnecting in 50 s".
    for (int i = 1; i <= n; ++i)
        run << u"connecting:try %1"_qs.arg(i) << u"closed:Could not connect: refused %1"_qs.arg(i)
            << u"reconnecting:Reconnecting in %1 s"_qs.arg(i * 10);
    return run.join(u'|');
}

// A working connection that drops. Its own closed and reconnecting pair is not a failed
// reconnection, so the rows below count only what Failures() adds.
const QString Lost = u"connecting:first|registered:Registered as b|joined:Joined #c|closed:Connection closed: gone|reconnecting:Reconnecting in 10 s"_qs;
} // namespace

void TestNotices::notices_data()
{
    QTest::addColumn<QString>("run");
    QTest::addColumn<QStringList>("notices"); // "title: text"

    QTest::newRow("the ordinary road") << u"connecting:a|registered:b|joined:c|offline:d"_qs << QStringList();
    QTest::newRow("ended for good") << u"connecting:a|ended:Not reconnecting: banned"_qs
                                    << QStringList{u"Tervalon has stopped: Not reconnecting: banned"_qs};
    QTest::newRow("login failed") << u"connecting:a|login-failed:The login failed: bad password"_qs
                                  << QStringList{u"Tervalon: login failed: The login failed: bad password"_qs};
    // One below the limit, though with the pair in Lost the run holds five "reconnecting" events.
    QTest::newRow("four failures: quiet") << Lost + u'|' + Failures(4) << QStringList();
    QTest::newRow("five failures: told once")
        << Lost + u'|' + Failures(5)
        << QStringList{u"Tervalon cannot reconnect: Reconnecting has failed 5 times in a row. Could not connect: refused 5. Reconnecting in 50 s"_qs};
    // Failures six and seven add nothing, and the text still quotes the fifth.
    QTest::newRow("seven failures: still once")
        << Lost + u'|' + Failures(7)
        << QStringList{u"Tervalon cannot reconnect: Reconnecting has failed 5 times in a row. Could not connect: refused 5. Reconnecting in 50 s"_qs};
    // Seven failures in all, but "registered" splits them into three and four, both under five.
    QTest::newRow("a success between: counted anew")
        << Lost + u'|' + Failures(3) + u"|connecting:x|registered:ok|closed:gone|reconnecting:r|"_qs + Failures(4)
        << QStringList();
    // Even with the user's own failed attempt counted, the series after "offline" reaches only 1 +
    // 3 = 4.
    QTest::newRow("Offline ends the series")
        << Lost + u'|' + Failures(3) + u"|offline:Going offline|connecting:user|closed:c|reconnecting:r|"_qs + Failures(3)
        << QStringList();
    // Registering also allows the next notice. Both texts are equal because Failures() numbers
    // from 1 again.
    QTest::newRow("a second series is told again")
        << Lost + u'|' + Failures(5) + u"|connecting:x|registered:ok|closed:lost again|reconnecting:r|"_qs + Failures(5)
        << QStringList{u"Tervalon cannot reconnect: Reconnecting has failed 5 times in a row. Could not connect: refused 5. Reconnecting in 50 s"_qs,
                       u"Tervalon cannot reconnect: Reconnecting has failed 5 times in a row. Could not connect: refused 5. Reconnecting in 50 s"_qs};
}

void TestNotices::notices()
{
    QFETCH(QString, run);
    QFETCH(QStringList, notices);
    // One object takes the whole run, since the count lives between events; a new one for each row
    // keeps rows independent.
    Notices decide;
    QStringList told;
    for (const SessionEvent &event : Events(run))
        if (const std::optional<Notice> notice = decide.take(event))
            told += notice->title + u": "_qs + notice->text;
    // Comparing whole lists also catches a repeated, extra or misplaced notice.
    QCOMPARE(told, notices);
}

QTEST_GUILESS_MAIN(TestNotices)
#include "tst_notices.moc"
