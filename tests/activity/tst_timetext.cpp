// SPDX-License-Identifier: GPL-3.0-or-later
#include "bot/TimeText.h"

#include <QTest>

#include <ctime>

// The log lines' time, kept for a second: the same text as a conversion of
// its own for every millisecond, in and across the seconds where an offset
// changes, and in any order of times.
class TestTimeText : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();
    void sameAsUncached_data();
    void sameAsUncached();
};

namespace {
// Berlin leaves winter time at 2027-03-28T01:00:00Z and returns at 2027-10-31T01:00:00Z.
constexpr qint64 SpringForward = 1'806'195'600'000;
constexpr qint64 FallBack = 1'824'944'400'000;

void setZone(const QByteArray &zone)
{
    qputenv("TZ", zone);
    tzset();
}
} // namespace

void TestTimeText::cleanup()
{
    qunsetenv("TZ");
    tzset();
}

void TestTimeText::sameAsUncached_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<bool>("utc");
    QTest::addColumn<QList<qint64>>("times");
    QTest::addColumn<QString>("last"); // what the last of them reads, spelled out
    QTest::newRow("UTC, within a second and on")
        << QByteArray("UTC") << true << QList<qint64>{1'767'000'000'000, 1'767'000'000'007, 1'767'000'000'999, 1'767'000'001'050}
        << QStringLiteral("2025-12-29T09:20:01.050Z");
    QTest::newRow("local east of UTC")
        << QByteArray("Asia/Kolkata") << false << QList<qint64>{1'767'000'000'123, 1'767'000'000'124}
        << QStringLiteral("2025-12-29T14:50:00.124+05:30");
    QTest::newRow("into summer time, the last millisecond and the first")
        << QByteArray("Europe/Berlin") << false << QList<qint64>{SpringForward - 1000, SpringForward - 1, SpringForward}
        << QStringLiteral("2027-03-28T03:00:00.000+02:00");
    QTest::newRow("back to winter time")
        << QByteArray("Europe/Berlin") << false << QList<qint64>{FallBack - 1, FallBack, FallBack + 1}
        << QStringLiteral("2027-10-31T02:00:00.001+01:00");
    QTest::newRow("times going back")
        << QByteArray("Europe/Berlin") << false << QList<qint64>{SpringForward, SpringForward - 1, SpringForward + 5}
        << QStringLiteral("2027-03-28T03:00:00.005+02:00");
    QTest::newRow("before 1970")
        << QByteArray("UTC") << true << QList<qint64>{-1, -1000, -1001} << QStringLiteral("1969-12-31T23:59:58.999Z");
    QTest::newRow("a year of five digits")
        << QByteArray("UTC") << true << QList<qint64>{253'402'300'800'000, 253'402'300'800'001}
        << TimeText::Uncached(TimeText::Zone::Utc, 253'402'300'800'001);
}

void TestTimeText::sameAsUncached()
{
    QFETCH(QByteArray, zone);
    QFETCH(bool, utc);
    QFETCH(QList<qint64>, times);
    QFETCH(QString, last);
    setZone(zone);
    const TimeText::Zone which = utc ? TimeText::Zone::Utc : TimeText::Zone::Local;
    TimeText kept(which);
    QString text;
    for (const qint64 msecs : times) {
        text = kept.text(msecs);
        QCOMPARE(text, TimeText::Uncached(which, msecs));
    }
    QCOMPARE(text, last);
}

QTEST_GUILESS_MAIN(TestTimeText)
#include "tst_timetext.moc"
