// SPDX-License-Identifier: GPL-3.0-or-later
#include "DialogSupport.h"

#include "storage/ConnectionSettings.h"
#include "storage/ProfileFile.h"
#include "ui/ConnectionForm_Unit.h"
#include "ui/ErrorReport.h"
#include "ui/MessageBox.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <memory>

// The connection settings dialog driven with keys and clicks: it shows what is
// stored beside the profile (the defaults when nothing sound is), Apply writes
// the file and says so, Cancel and a refused nickname change nothing.
class TestConnectionForm : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void layoutAndTabOrder();
    void showsStored_data();
    void showsStored();
    void applyWritesTheFile();
    void cancelChangesNothing();
    void refusedNickKeepsDialogOpen();

private:
    template <typename T>
    T *child(const char *name) const
    {
        return m_form->findChild<T *>(QLatin1String(name));
    }
    QString iniPath() const { return ProfileDir() + QStringLiteral("home.ini"); }
    // "alt | pace | reconnect" as the dialog shows them.
    QString shown() const;

    std::unique_ptr<TempCurrentDir> m_dir;
    TProfile m_profile{"home", "irc.example", 6667, "bot", "#c"};
    std::unique_ptr<TConnectionForm> m_form;
};

QString TestConnectionForm::shown() const
{
    return QStringLiteral("%1 | %2 | %3")
        .arg(child<QLineEdit>("AltNickEdit")->text())
        .arg(child<QCheckBox>("PaceCheckBox")->isChecked())
        .arg(child<QCheckBox>("ReconnectCheckBox")->isChecked());
}

void TestConnectionForm::initTestCase()
{
    QVERIFY(LoadTahoma());
}

void TestConnectionForm::init()
{
    m_dir = std::make_unique<TempCurrentDir>();
    QVERIFY(m_dir->isValid());
    MessageBox::ResetForTest();
    m_form = std::make_unique<TConnectionForm>(m_profile);
}

void TestConnectionForm::cleanup()
{
    m_form.reset();
    QCOMPARE(MessageBox::TakeShown(), QList<MessageBox::Shown>()); // no box a test did not expect
    m_dir.reset();
}

void TestConnectionForm::layoutAndTabOrder()
{
    QCOMPARE(m_form->windowTitle(), QStringLiteral("Connection"));
    QCOMPARE(m_form->size(), QSize(306, 122));
    QCOMPARE(child<QLabel>("AltNickLabel")->text(), QStringLiteral("Alternative nickname:"));
    QCOMPARE(child<QLineEdit>("AltNickEdit")->geometry(), QRect(120, 8, 177, 21));
    QCOMPARE(child<QLineEdit>("AltNickEdit")->maxLength(), 20);
    QCOMPARE(child<QPushButton>("CancelButton")->geometry(), QRect(8, 88, 75, 25));
    QCOMPARE(child<QPushButton>("ApplyButton")->geometry(), QRect(224, 88, 75, 25));
    // Focus starts in the nickname field; Tab goes round once.
    QList<QWidget *> visited;
    RunModal(m_form.get(), [&] {
        QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
        QWidget *focus = QApplication::focusWidget();
        for (int i = 0; i < 6 && focus; ++i) {
            visited.append(focus);
            QTest::keyClick(focus, Qt::Key_Tab);
            focus = QApplication::focusWidget();
        }
    });
    QCOMPARE(visited, (QList<QWidget *>{child<QLineEdit>("AltNickEdit"), child<QCheckBox>("PaceCheckBox"),
                                        child<QCheckBox>("ReconnectCheckBox"), child<QPushButton>("CancelButton"),
                                        child<QPushButton>("ApplyButton"), child<QLineEdit>("AltNickEdit")}));
}

void TestConnectionForm::showsStored_data()
{
    QTest::addColumn<QByteArray>("content"); // null: no file
    QTest::addColumn<QString>("expected");
    QTest::newRow("no file: defaults") << QByteArray() << QStringLiteral(" | 1 | 1");
    QTest::newRow("stored") << QByteArray("[Connection]\nAlternativeNick=Tv2\nPaceOutput=false\nReconnect=true\n")
                            << QStringLiteral("Tv2 | 0 | 1");
    QTest::newRow("damaged: defaults") << QByteArray("\xFF\xFE[[[\n\x01=\x02") << QStringLiteral(" | 1 | 1");
}

void TestConnectionForm::showsStored()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, expected);
    if (!content.isNull())
        QVERIFY(WriteBytes(iniPath(), content));
    QString seen;
    QCOMPARE(RunModal(m_form.get(), [&] { seen = shown(); }), StillOpen);
    QCOMPARE(seen, expected);
}

void TestConnectionForm::applyWritesTheFile()
{
    QSignalSpy applied(m_form.get(), &TConnectionForm::SettingsApplied);
    const int result = RunModal(m_form.get(), [&] {
        QTest::keyClicks(child<QLineEdit>("AltNickEdit"), QStringLiteral("TvBot_2"));
        QTest::mouseClick(child<QCheckBox>("PaceCheckBox"), Qt::LeftButton);
        QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
        QTest::keyClick(child<QCheckBox>("PaceCheckBox"), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), child<QCheckBox>("ReconnectCheckBox"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space); // the reconnect box, by keyboard
        QTest::mouseClick(child<QPushButton>("ApplyButton"), Qt::LeftButton);
    });
    QCOMPARE(result, int(QDialog::Accepted));
    QCOMPARE(applied.count(), 1);
    QCOMPARE(LoadConnectionSettings("home"), (ConnectionSettings{"TvBot_2", false, false}));

    // Shown again as stored.
    QString seen;
    RunModal(m_form.get(), [&] { seen = shown(); });
    QCOMPARE(seen, QStringLiteral("TvBot_2 | 0 | 0"));
}

void TestConnectionForm::cancelChangesNothing()
{
    const QByteArray stored("[Connection]\nAlternativeNick=keep\nPaceOutput=true\nReconnect=true\n");
    QVERIFY(WriteBytes(iniPath(), stored));
    const int result = RunModal(m_form.get(), [&] {
        QTest::keyClicks(child<QLineEdit>("AltNickEdit"), QStringLiteral("more"));
        QTest::mouseClick(child<QCheckBox>("PaceCheckBox"), Qt::LeftButton);
        QTest::keyClick(m_form.get(), Qt::Key_Escape); // closes nothing
        QTest::mouseClick(child<QPushButton>("CancelButton"), Qt::LeftButton);
    });
    QCOMPARE(result, int(QDialog::Rejected));
    QCOMPARE(ReadBytes(iniPath()), stored);
}

void TestConnectionForm::refusedNickKeepsDialogOpen()
{
    QSignalSpy applied(m_form.get(), &TConnectionForm::SettingsApplied);
    const int result = RunModal(m_form.get(), [&] {
        QTest::keyClicks(child<QLineEdit>("AltNickEdit"), QStringLiteral("two words"));
        QTest::mouseClick(child<QPushButton>("ApplyButton"), Qt::LeftButton);
    });
    QCOMPARE(result, StillOpen);
    const QList<MessageBox::Shown> boxes = MessageBox::TakeShown();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.at(0).caption, ApplicationTitle());
    QCOMPARE(boxes.at(0).text, QStringLiteral("The alternative nickname cannot hold a space or a line end, start with "
                                              "\":\" or be longer than 20 characters."));
    QCOMPARE(applied.count(), 0);
    QVERIFY(!QFile::exists(iniPath()));
}

QTEST_MAIN(TestConnectionForm)
#include "tst_connectionform.moc"
