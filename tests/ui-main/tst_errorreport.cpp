// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/ErrorReport.h"
#include "ui/MessageBox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <stdexcept>

using MessageBox::Shown;
using namespace Qt::StringLiterals;

// The general error report: its text rule, its box, the end of the failed
// handler, and boxes that never nest however many reports arrive.
class TestErrorReport : public QObject
{
    Q_OBJECT
private slots:
    // Tests here return with their show hook or real boxes still switched on, and some hooks refer
    // to locals of the test. The reset before and after each test keeps that from reaching the
    // next one.
    void init() { MessageBox::ResetForTest(); }
    void cleanup() { MessageBox::ResetForTest(); }

    void errorText_data();
    void errorText();
    void boxCaptionedWithProgramName();
    void guarded_data();
    void guarded();
    void reportsWhileOpenWaitTheirTurn();
    void reportAfterCloseShownAgain();
    void reportInsideOtherBoxShownAtOnce();
    void failedBoxDoesNotSilenceLaterReports();
    void realBoxesNeverNest();
};

namespace {
// The box that ShowError is expected to record. The caption is the name of the test program, which
// Qt takes from the executable, so renaming the program changes it.
Shown errorBox(const QString &text)
{
    return {text, QStringLiteral("tst_errorreport"), MessageBox::Icon::Error, MessageBox::Buttons::Ok};
}

// Reduces recorded boxes to their texts, for tests where caption, icon and buttons do not matter.
QStringList texts(const QList<Shown> &boxes)
{
    QStringList result;
    for (const Shown &box : boxes)
        result << box.text;
    return result;
}
} // namespace

// The rule looks at the last character only and compares its code with that of the full stop,
// 0x2E; it knows nothing of punctuation.
void TestErrorReport::errorText_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");

    // Characters that sort after "." get a full stop, those up to it do not.
    QTest::newRow("empty") << u""_s << u""_s;
    QTest::newRow("letter") << u"Disk full"_s << u"Disk full."_s;
    QTest::newRow("full stop") << u"Disk full."_s << u"Disk full."_s;
    QTest::newRow("digit") << u"error 5"_s << u"error 5."_s;
    // The slash is 0x2F, the first code after the full stop, so this row and the hyphen (0x2D)
    // enclose the limit from both sides.
    QTest::newRow("slash sorts after") << u"no such dir /tmp/"_s << u"no such dir /tmp/."_s;
    QTest::newRow("colon sorts after") << u"code:"_s << u"code:."_s;
    QTest::newRow("question mark sorts after") << u"Why?"_s << u"Why?."_s;
    QTest::newRow("exclamation mark sorts before") << u"Stop!"_s << u"Stop!"_s;
    QTest::newRow("parenthesis sorts before") << u"refused (111)"_s << u"refused (111)"_s;
    QTest::newRow("hyphen sorts before") << u"a-"_s << u"a-"_s;
    QTest::newRow("comma sorts before") << u"a,"_s << u"a,"_s;
    QTest::newRow("quote sorts before") << u"name \"x\""_s << u"name \"x\""_s;
    QTest::newRow("space sorts before") << u"trailing "_s << u"trailing "_s;
    QTest::newRow("only a full stop") << u"."_s << u"."_s;
    // 0xE9 would be negative as a signed char and sort before the full stop; compared as a QChar
    // it sorts after it.
    QTest::newRow("Latin-1 letter sorts after") << QString::fromLatin1("caf\xe9") << QString::fromLatin1("caf\xe9.");
}

void TestErrorReport::errorText()
{
    QFETCH(QString, message);
    QFETCH(QString, shown);
    QCOMPARE(ErrorText(message), shown);
}

void TestErrorReport::boxCaptionedWithProgramName()
{
    QCOMPARE(ApplicationTitle(), QStringLiteral("tst_errorreport"));
    ShowError(nullptr, QStringLiteral("Connection refused"));
    QCOMPARE(MessageBox::TakeShown(), QList<Shown>{errorBox(QStringLiteral("Connection refused."))});
}

void TestErrorReport::guarded_data()
{
    QTest::addColumn<int>("failure"); // 0 none, 1 AppError, 2 other std::exception
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<bool>("ranToEnd");

    QTest::newRow("no failure") << 0 << QStringList() << true;
    QTest::newRow("AppError") << 1 << QStringList{QStringLiteral("Disk full.")} << false;
    QTest::newRow("other exception") << 2 << QStringList{QStringLiteral("bad thing.")} << false;
}

void TestErrorReport::guarded()
{
    QFETCH(int, failure);
    QFETCH(QStringList, boxes);
    QFETCH(bool, ranToEnd);

    QStringList steps;
    // The steps list shows how far the handler came: a throw ends it after "before", and Guarded
    // turns the exception into one box and a false result.
    const bool result = Guarded(nullptr, [&] {
        steps << QStringLiteral("before");
        if (failure == 1)
            throw AppError(QStringLiteral("Disk full"));
        if (failure == 2)
            throw std::runtime_error("bad thing");
        steps << QStringLiteral("after");
    });

    QCOMPARE(result, ranToEnd);
    QCOMPARE(steps, (ranToEnd ? QStringList{QStringLiteral("before"), QStringLiteral("after")}
                              : QStringList{QStringLiteral("before")}));
    QCOMPARE(texts(MessageBox::TakeShown()), boxes);
    // The next handler runs as usual.
    QVERIFY(Guarded(nullptr, [] {}));
    // An empty handler adds no box, so nothing of the earlier failure is left waiting.
    QCOMPARE(MessageBox::TakeShown(), QList<Shown>());
}

void TestErrorReport::reportsWhileOpenWaitTheirTurn()
{
    // Reports arriving while a report box is open (as socket events do in its
    // loop) come after it, in order, each text once.
    int depth = 0;
    // Counts how many hook calls are active at once. It stays at 1 as long as a report made inside
    // a box is queued instead of opening a box of its own.
    int deepest = 0;
    bool flooded = false;
    MessageBox::SetShowHook([&](const Shown &box) {
        deepest = std::max(deepest, ++depth);
        // Only the first "A." floods; exchange sets the flag before the loop starts.
        if (box.text == QStringLiteral("A.") && !std::exchange(flooded, true)) {
            // 60 reports with three texts. A is dropped because its box is the open one, while B
            // and C are queued once each.
            for (int round = 0; round < 20; ++round) {
                ShowError(nullptr, QStringLiteral("B"));
                ShowError(nullptr, QStringLiteral("A"));
                ShowError(nullptr, QStringLiteral("C"));
            }
        }
        if (box.text == QStringLiteral("B.") && depth == 1)
            ShowError(nullptr, QStringLiteral("D"));
        --depth;
    });

    // Returns only after the queued boxes have been shown too, so the whole list can be read right
    // away. D, reported while B is open, lands behind C, which was already waiting.
    ShowError(nullptr, QStringLiteral("A"));

    QCOMPARE(MessageBox::TakeShown(), (QList<Shown>{errorBox(QStringLiteral("A.")), errorBox(QStringLiteral("B.")),
                                                    errorBox(QStringLiteral("C.")), errorBox(QStringLiteral("D."))}));
    QCOMPARE(deepest, 1);
}

void TestErrorReport::reportAfterCloseShownAgain()
{
    // A repeated text is dropped only while the same text is open or waiting. Here the first box
    // has closed before the second report, so both are shown.
    ShowError(nullptr, QStringLiteral("A"));
    ShowError(nullptr, QStringLiteral("A"));
    QCOMPARE(texts(MessageBox::TakeShown()), (QStringList{QStringLiteral("A."), QStringLiteral("A.")}));
}

void TestErrorReport::reportInsideOtherBoxShownAtOnce()
{
    // A question box waiting for the user does not hold error reports back.
    bool reported = false;
    // Taking the list inside the hook proves the timing: the error box is already recorded while
    // the question box is still open.
    MessageBox::SetShowHook([&](const Shown &box) {
        if (box.caption == QStringLiteral("Question") && !reported) {
            reported = true;
            ShowError(nullptr, QStringLiteral("reset by peer"));
            QCOMPARE(texts(MessageBox::TakeShown()),
                     (QStringList{QStringLiteral("Overwrite?"), QStringLiteral("reset by peer.")}));
        }
    });
    MessageBox::Show(nullptr, QStringLiteral("Overwrite?"), QStringLiteral("Question"), MessageBox::Icon::Question,
                     MessageBox::Buttons::YesNo);
    QVERIFY(reported);
    // The hook has taken both boxes, so any box left here would be an extra one.
    QCOMPARE(MessageBox::TakeShown(), QList<Shown>());
}

void TestErrorReport::failedBoxDoesNotSilenceLaterReports()
{
    // The exception leaves ShowError from the middle of showing a box. If the mark of an open box
    // survived it, the next report would only be queued and never appear.
    MessageBox::SetShowHook([](const Shown &) { throw std::runtime_error("no display"); });
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, ShowError(nullptr, QStringLiteral("A")));
    MessageBox::SetShowHook(nullptr);
    // Drops whatever the failed attempt recorded, so the list below holds only what B caused.
    MessageBox::TakeShown();

    ShowError(nullptr, QStringLiteral("B"));
    QCOMPARE(texts(MessageBox::TakeShown()), QStringList{QStringLiteral("B.")});
}

void TestErrorReport::realBoxesNeverNest()
{
    // Real boxes with their own loops: a flood of reports while the first is
    // open leaves one box on screen at a time, and each text comes once.
    MessageBox::ShowRealBoxes();
    QTimer flood; // reports arriving while the first box is open
    flood.setSingleShot(true);
    connect(&flood, &QTimer::timeout, this, [] {
        // 50 reports with five different texts, from "error 0" to "error 4".
        for (int round = 0; round < 10; ++round) {
            for (int n = 0; n < 5; ++n)
                ShowError(nullptr, QStringLiteral("error %1").arg(n));
        }
    });
    QStringList seen;
    qsizetype most = 0;
    int idle = 0;
    bool flooding = false;
    // The boxes block in their own loops, so the looking and clicking has to come from a timer
    // that those loops serve.
    QTimer user; // looks at the screen and presses OK on the topmost box
    user.setInterval(5);
    connect(&user, &QTimer::timeout, this, [&] {
        // Counts the visible message boxes among all top-level windows, since a nested box would
        // leave the lower one visible behind it.
        qsizetype open = 0;
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (auto *box = qobject_cast<QMessageBox *>(widget); box && box->isVisible())
                ++open;
        }
        most = std::max(most, open);
        auto *top = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!top) {
            if (++idle > 2000) // 10 s without a box: give up
                user.stop();
            return;
        }
        // The first tick that finds a box only starts the flood and leaves the box open, so the
        // reports arrive in its loop. Later ticks click.
        if (!std::exchange(flooding, true)) {
            flood.start(0);
            return;
        }
        seen << top->windowTitle() + QLatin1Char('|') + top->text();
        top->button(QMessageBox::Ok)->click();
    });
    user.start();
    // Blocks until the first box and the five queued ones have been closed by the timer above.
    ShowError(nullptr, QStringLiteral("first"));
    user.stop();

    QCOMPARE(most, qsizetype(1));
    const QString title = QStringLiteral("tst_errorreport|");
    QCOMPARE(seen, (QStringList{title + QStringLiteral("first."), title + QStringLiteral("error 0."),
                                title + QStringLiteral("error 1."), title + QStringLiteral("error 2."),
                                title + QStringLiteral("error 3."), title + QStringLiteral("error 4.")}));
}

QTEST_MAIN(TestErrorReport)
#include "tst_errorreport.moc"
