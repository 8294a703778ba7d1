// SPDX-License-Identifier: GPL-3.0-or-later
#include "DialogSupport.h"

#include "storage/ProfileFile.h"
#include "ui/ErrorReport.h"
#include "ui/IRCOptionsForm_Unit.h"
#include "ui/MessageBox.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <memory>

// The IRC options dialog driven as a user would: it fills from the current
// profile, Apply stores the cut values in memory and in the profile file, a
// refused port changes nothing, and the dialog keeps its layout and tab order.
class TestIRCOptionsForm : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void layout();
    void fillsFromProfile_data();
    void fillsFromProfile();
    void applyStoresAndSaves_data();
    void applyStoresAndSaves();
    void refusedPortChangesNothing_data();
    void refusedPortChangesNothing();
    void saveFailureKeepsDialogOpen();
    void presetHostPickedAndApplied_data();
    void presetHostPickedAndApplied();
    void cancelCloseAndEscape_data();
    void cancelCloseAndEscape();
    void tabOrderAndInitialFocus();

private:
    template <typename T>
    T *child(const char *name) const
    {
        return Control<T>(form.get(), QLatin1String(name));
    }
    // profiles.dat holding the record of other, then current; Profile := current.
    void writeProfiles();
    void setField(QLineEdit *edit, const QString &text);
    // Opens the drop-down list and clicks the host in it.
    void pickHost(QComboBox *combo, const QString &host);

    std::unique_ptr<ScratchDir> dir;
    // Declared before m_store, whose initialiser uses it. The tests assign to this object and
    // expect the form to show and change it, although the form is handed just the store.
    TProfile Profile;
    ProfileStore m_store{Profile};
    // Declared after m_store, so that it is destroyed first even if cleanup() did not run.
    std::unique_ptr<TIRCOptionsForm> form;
    TProfile other;
    TProfile current;
};

void TestIRCOptionsForm::initTestCase()
{
    // The font has to be there before init() builds the first form, as layout() checks the face
    // that is really used.
    QVERIFY(LoadTahoma());
}

void TestIRCOptionsForm::init()
{
    // Each test function gets its own directory, so a profile file written by one test cannot be
    // found by the next. saveFailureKeepsDialogOpen() depends on starting without a file.
    dir = std::make_unique<ScratchDir>(ScratchDir::WithProfileDir);
    QVERIFY(dir->isValid());
    // Several tests compare the complete list of shown boxes, so none may be left over from an
    // earlier test.
    MessageBox::ResetForTest();
    // The test object lives through all test functions, so its members keep their values unless
    // they are set again here.
    Profile = TProfile();
    other = {"Other", "irc.other.example", 7000, "otherbot", "#other"};
    current = {"home", "irc.home.example", 6667, "homebot", "#home"};
    // The form is built while Profile is still blank. Tests fill Profile afterwards, so they pass
    // only if the dialog reads it when it is shown and not in its constructor.
    form = std::make_unique<TIRCOptionsForm>(m_store);
}

void TestIRCOptionsForm::cleanup()
{
    // The form goes first, while the directory and the store it was built with still exist.
    form.reset();
    dir.reset();
    Profile = TProfile();
}

void TestIRCOptionsForm::writeProfiles()
{
    // The current profile is the second record on purpose: a save that simply overwrote the start
    // of the file would damage the first one and fail the byte comparisons.
    QVERIFY(WriteBytes(ProfileFile(), Record(other) + Record(current)));
    Profile = current;
}

void TestIRCOptionsForm::setField(QLineEdit *edit, const QString &text)
{
    edit->setFocus();
    edit->selectAll();
    // With everything selected, one Delete empties the field; in a field that is already empty it
    // changes nothing.
    QTest::keyClick(edit, Qt::Key_Delete);
    // Qt Test types ASCII only; other Latin-1 text goes in as a paste does.
    bool ascii = true;
    for (QChar c : text)
        ascii = ascii && c.unicode() < 0x80;
    if (ascii)
        QTest::keyClicks(edit, text);
    else
        edit->insert(text);
}

void TestIRCOptionsForm::layout()
{
    QCOMPARE(form->windowTitle(), QStringLiteral("IRC Options"));
    // Size, minimum and maximum are equal, which means the user cannot resize the dialog.
    QCOMPARE(form->size(), QSize(306, 122));
    QCOMPARE(form->minimumSize(), QSize(306, 122));
    QCOMPARE(form->maximumSize(), QSize(306, 122));
    // This test does not show the form, so the position is the one the form gave itself and not
    // one chosen by a window manager.
    QCOMPARE(form->pos(), QPoint(208, 133));
    QCOMPARE(form->font().family(), QStringLiteral("Tahoma"));
    QCOMPARE(form->font().pixelSize(), 11);
    // font() tells what was asked for, QFontInfo what the system really uses. This line fails if
    // another face was put in place of Tahoma, even though the two checks above pass.
    QCOMPARE(QFontInfo(form->font()).family(), QStringLiteral("Tahoma"));
    const Qt::WindowFlags flags = form->windowFlags();
    QVERIFY(flags & Qt::WindowSystemMenuHint);
    QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    QVERIFY(!(flags & Qt::WindowContextHelpButtonHint));

    // The text is compared for labels and push buttons only; for the combo box and the edit fields
    // it stays empty and is not looked at.
    struct Expected { const char *name; QRect rect; QString text; };
    const Expected expected[] = {
        {"Label1", {8, 8, 55, 21}, QStringLiteral("IRC Server:")},
        {"IRCServerComboBox", {72, 8, 145, 21}, {}},
        {"Label2", {224, 8, 24, 21}, QStringLiteral("Port:")},
        {"PortEdit", {256, 8, 41, 21}, {}},
        {"BotNickEdit", {80, 32, 217, 21}, {}},
        {"Label3", {8, 56, 43, 21}, QStringLiteral("Channel:")},
        {"ChannelEdit", {56, 56, 241, 21}, {}},
        {"CancelButton", {8, 88, 75, 25}, QStringLiteral("Cancel")},
        {"ApplyButton", {224, 88, 75, 25}, QStringLiteral("Apply")},
    };
    for (const Expected &e : expected) {
        QWidget *w = child<QWidget>(e.name);
        QVERIFY2(w, e.name);
        // Mapped to form coordinates, so the rectangles hold even for a widget that sits inside
        // another container.
        QCOMPARE(QRect(w->mapTo(form.get(), QPoint(0, 0)), w->size()), e.rect);
        if (auto *l = qobject_cast<QLabel *>(w))
            QCOMPARE(l->text(), e.text);
        if (auto *b = qobject_cast<QPushButton *>(w)) {
            QCOMPARE(b->text(), e.text);
            // Push buttons in a QDialog are auto-default unless told otherwise, and Enter in a
            // field would then press one. The "enter" case of cancelCloseAndEscape() needs this
            // switched off.
            QVERIFY(!b->autoDefault());
            QVERIFY(!b->isDefault());
        }
    }
    // Kept out of the table because its height is compared with its own size hint rather than with
    // a fixed number; its width is not checked.
    auto *label4 = child<QLabel>("Label4");
    QVERIFY(label4);
    QCOMPARE(label4->text(), QStringLiteral("B0T Nickname:"));
    QCOMPARE(label4->mapTo(form.get(), QPoint(0, 0)), QPoint(8, 32));
    QCOMPARE(label4->height(), label4->sizeHint().height());

    auto *combo = child<QComboBox>("IRCServerComboBox");
    QVERIFY(combo->isEditable());
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items.append(combo->itemText(i));
    // The order counts too: presetHostPickedAndApplied_data() takes irc.dal.net as the first entry
    // and irc.undernet.org as the last.
    QCOMPARE(items, QStringList({QStringLiteral("irc.dal.net"), QStringLiteral("irc.efnet.org"),
                                 QStringLiteral("irc.libera.chat"), QStringLiteral("irc.oftc.net"),
                                 QStringLiteral("irc.quakenet.org"), QStringLiteral("irc.undernet.org")}));
}

void TestIRCOptionsForm::fillsFromProfile_data()
{
    QTest::addColumn<TProfile>("profile");
    QTest::addColumn<QStringList>("fields"); // server, port, nick, channel

    // An empty server has to give an empty box, not the first preset of the list.
    QTest::newRow("fresh profile") << TProfile{"new", "", 6667, "", ""}
                                   << QStringList({QString(), QStringLiteral("6667"), QString(), QString()});
    QTest::newRow("full profile") << TProfile{"home", "irc.home.example", 7000, "homebot", "#home"}
                                  << QStringList({QStringLiteral("irc.home.example"), QStringLiteral("7000"),
                                                  QStringLiteral("homebot"), QStringLiteral("#home")});
    // Port 0 is shown as the digit 0 and not as an empty field. The host is one that is also in
    // the drop-down list.
    QTest::newRow("preset host, port 0") << TProfile{"p", "irc.oftc.net", 0, "b", "c"}
                                         << QStringList({QStringLiteral("irc.oftc.net"), QStringLiteral("0"),
                                                         QStringLiteral("b"), QStringLiteral("c")});
    // Each byte stands for the character with the same number, so 0xFC is shown as U+00FC. 65535
    // is the largest port that 16 bits hold.
    QTest::newRow("Latin-1 bytes, highest port")
        << TProfile{"x", "irc.m\xfc" "nchen.example", 65535, "b\xf6t", "#caf\xe9"}
        << QStringList({QStringLiteral("irc.m\u00fcnchen.example"), QStringLiteral("65535"),
                        QStringLiteral("b\u00f6t"), QStringLiteral("#caf\u00e9")});
    // 50, 20 and 25 characters are the same limits to which applyStoresAndSaves() expects longer
    // texts to be cut; here they must come through whole.
    QTest::newRow("longest fields")
        << TProfile{"l", QByteArray(50, 's'), 1, QByteArray(20, 'n'), QByteArray(25, 'c')}
        << QStringList({QString(50, u's'), QStringLiteral("1"), QString(20, u'n'), QString(25, u'c')});
}

void TestIRCOptionsForm::fillsFromProfile()
{
    QFETCH(TProfile, profile);
    QFETCH(QStringList, fields);
    // Set before the dialog is shown, since it is filled at that moment.
    Profile = profile;
    const int result = RunModal(form.get(), [&] {
        QCOMPARE(child<QComboBox>("IRCServerComboBox")->currentText(), fields.at(0));
        QCOMPARE(child<QLineEdit>("PortEdit")->text(), fields.at(1));
        QCOMPARE(child<QLineEdit>("BotNickEdit")->text(), fields.at(2));
        QCOMPARE(child<QLineEdit>("ChannelEdit")->text(), fields.at(3));
    });
    // StillOpen is the expected result when nothing done in the lambda has closed the dialog.
    QCOMPARE(result, StillOpen);
    // Filling the fields must not write anything back to the profile.
    QCOMPARE(Profile, profile);
}

void TestIRCOptionsForm::applyStoresAndSaves_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("nick");
    QTest::addColumn<QString>("channel");
    QTest::addColumn<TProfile>("stored");

    // The dialog has no field for the profile name, so each expected record keeps the name home
    // from current.
    QTest::newRow("plain") << QStringLiteral("irc.example.net") << QStringLiteral("6668") << QStringLiteral("tervbot")
                           << QStringLiteral("#tervalon") << TProfile{"home", "irc.example.net", 6668, "tervbot", "#tervalon"};
    // Hex is accepted after leading spaces: 0x1A0B is 4096 + 2560 + 11 = 6667.
    QTest::newRow("hex port, leading spaces")
        << QStringLiteral("h") << QStringLiteral("  0x1A0B") << QStringLiteral("n") << QStringLiteral("c")
        << TProfile{"home", "h", 6667, "n", "c"};
    // The number is cut to 16 bits without a message, so -1 becomes 65535.
    QTest::newRow("port -1 wraps") << QStringLiteral("h") << QStringLiteral("-1") << QStringLiteral("n")
                                   << QStringLiteral("c") << TProfile{"home", "h", 65535, "n", "c"};
    // 70000 - 65536 = 4464. A port that is too large is stored this way and not refused, as long
    // as it fits a signed 32-bit number.
    QTest::newRow("port 70000 keeps low bits") << QStringLiteral("h") << QStringLiteral("70000") << QStringLiteral("n")
                                               << QStringLiteral("c") << TProfile{"home", "h", 4464, "n", "c"};
    // No field but the port is checked: empty server and nickname are stored, and no # is put
    // before the channel.
    QTest::newRow("empty texts accepted, channel as typed")
        << QString() << QStringLiteral("1") << QString() << QStringLiteral("noprefix")
        << TProfile{"home", "", 1, "", "noprefix"};
    // 60 characters become 50 for the server, 25 letters become the 20 from a to t for the
    // nickname, and 30 become 25 for the channel.
    QTest::newRow("long texts cut to their fields")
        << QString(60, u's') << QStringLiteral("6667") << QStringLiteral("abcdefghijklmnopqrstuvwxy")
        << QString(30, u'#') << TProfile{"home", QByteArray(50, 's'), 6667, "abcdefghijklmnopqrst", QByteArray(25, '#')};
    QTest::newRow("Latin-1 text kept as bytes")
        << QStringLiteral("irc.m\u00fcnchen.example") << QStringLiteral("6667") << QStringLiteral("b\u00f6t")
        << QStringLiteral("#caf\u00e9") << TProfile{"home", "irc.m\xfc" "nchen.example", 6667, "b\xf6t", "#caf\xe9"};
}

void TestIRCOptionsForm::applyStoresAndSaves()
{
    QFETCH(QString, server);
    QFETCH(QString, port);
    QFETCH(QString, nick);
    QFETCH(QString, channel);
    QFETCH(TProfile, stored);
    writeProfiles();

    const int result = RunModal(form.get(), [&] {
        auto *combo = child<QComboBox>("IRCServerComboBox");
        // Types into the text part of the editable combo box; choosing from the list is tested in
        // presetHostPickedAndApplied().
        setField(combo->lineEdit(), server);
        setField(child<QLineEdit>("PortEdit"), port);
        setField(child<QLineEdit>("BotNickEdit"), nick);
        setField(child<QLineEdit>("ChannelEdit"), channel);
        QTest::mouseClick(child<QPushButton>("ApplyButton"), Qt::LeftButton);
    });
    QCOMPARE(result, int(QDialog::Accepted));
    QCOMPARE(MessageBox::TakeShown(), QList<MessageBox::Shown>());
    QCOMPARE(Profile, stored);
    // The whole file is compared, so the other record must be untouched, the order kept and
    // nothing appended.
    QCOMPARE(ReadBytes(ProfileFile()), Record(other) + Record(stored));
}

void TestIRCOptionsForm::refusedPortChangesNothing_data()
{
    QTest::addColumn<QString>("port");
    QTest::newRow("letters") << QStringLiteral("abc");
    QTest::newRow("empty") << QString();
    // Spaces are accepted before the number, as in applyStoresAndSaves_data(), but not after it.
    QTest::newRow("space after") << QStringLiteral("6667 ");
    // A minus sign is accepted before decimal digits, where -1 is stored as 65535, but not before
    // the 0x prefix.
    QTest::newRow("sign before hex") << QStringLiteral("-0x1");
    // One more than 2147483647, the largest signed 32-bit number, so it is refused where 70000 is
    // merely cut.
    QTest::newRow("beyond 32 bits") << QStringLiteral("2147483648");
}

void TestIRCOptionsForm::refusedPortChangesNothing()
{
    QFETCH(QString, port);
    writeProfiles();
    const QByteArray before = ReadBytes(ProfileFile());

    bool stillShown = false;
    const int result = RunModal(form.get(), [&] {
        // The other three fields get new, acceptable values, so a dialog that stored them before
        // looking at the port would be caught by the Profile comparison below.
        setField(child<QComboBox>("IRCServerComboBox")->lineEdit(), QStringLiteral("irc.refused.example"));
        setField(child<QLineEdit>("PortEdit"), port);
        setField(child<QLineEdit>("BotNickEdit"), QStringLiteral("newnick"));
        setField(child<QLineEdit>("ChannelEdit"), QStringLiteral("#new"));
        QTest::mouseClick(child<QPushButton>("ApplyButton"), Qt::LeftButton);
        // Read inside the lambda, directly after the click, while the dialog is still being run.
        stillShown = form->isVisible();
        QCOMPARE(child<QLineEdit>("PortEdit")->text(), port);
    });
    QVERIFY(stillShown);
    QCOMPARE(result, StillOpen);
    // The message quotes the port exactly as typed, so the case with a space after it expects
    // '6667 ' and the empty case expects two quotes with nothing between.
    const QList<MessageBox::Shown> expected{{QStringLiteral("'%1' is not a valid integer value.").arg(port),
                                             ApplicationTitle(), MessageBox::Icon::Error, MessageBox::Buttons::Ok}};
    QCOMPARE(MessageBox::TakeShown(), expected);
    QCOMPARE(Profile, current);
    QCOMPARE(ReadBytes(ProfileFile()), before);
}

void TestIRCOptionsForm::saveFailureKeepsDialogOpen()
{
    // writeProfiles() is left out here, and that is what makes the save fail.
    Profile = current; // no profile file at all
    const int result = RunModal(form.get(), [&] {
        // Server and channel are not touched, so they are expected back with their values from
        // current.
        setField(child<QLineEdit>("PortEdit"), QStringLiteral("7001"));
        setField(child<QLineEdit>("BotNickEdit"), QStringLiteral("kept"));
        QTest::mouseClick(child<QPushButton>("ApplyButton"), Qt::LeftButton);
    });
    QCOMPARE(result, StillOpen);
    const QList<MessageBox::Shown> shown = MessageBox::TakeShown();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown.at(0).caption, ApplicationTitle());
    QCOMPARE(shown.at(0).icon, MessageBox::Icon::Error);
    // As described: the new values stay in memory although the file did not take them.
    QCOMPARE(Profile, (TProfile{"home", "irc.home.example", 7001, "kept", "#home"}));
    // A failed save must not leave a new file behind.
    QVERIFY(!QFile::exists(ProfileFile()));
}

void TestIRCOptionsForm::presetHostPickedAndApplied_data()
{
    QTest::addColumn<QString>("host");
    QTest::newRow("middle of the list") << QStringLiteral("irc.oftc.net");
    QTest::newRow("first of the list") << QStringLiteral("irc.dal.net");
    QTest::newRow("last of the list") << QStringLiteral("irc.undernet.org");
}

void TestIRCOptionsForm::presetHostPickedAndApplied()
{
    QFETCH(QString, host);
    writeProfiles();
    // A first round picks the host and cancels: the second starts from the
    // profile's own server again and picks the same host once more.
    for (int round = 0; round < 2; ++round) {
        const int result = RunModal(form.get(), [&] {
            auto *combo = child<QComboBox>("IRCServerComboBox");
            // The profile's server is not one of the presets, so the box has to show a text that
            // its list does not contain, also after a preset was picked in the cancelled round.
            QCOMPARE(combo->currentText(), QString::fromLatin1(current.Server));
            pickHost(combo, host);
            QTest::mouseClick(child<QPushButton>(round == 0 ? "CancelButton" : "ApplyButton"), Qt::LeftButton);
        });
        QCOMPARE(result, int(round == 0 ? QDialog::Rejected : QDialog::Accepted));
    }
    TProfile stored = current;
    // Server holds Latin-1 bytes; the other fields must stay as they were in current.
    stored.Server = host.toLatin1();
    QCOMPARE(Profile, stored);
    QCOMPARE(ReadBytes(ProfileFile()), Record(other) + Record(stored));
}

void TestIRCOptionsForm::pickHost(QComboBox *combo, const QString &host)
{
    combo->showPopup();
    QAbstractItemView *view = combo->view();
    // The list can take a moment to appear, so this runs the event loop until it is visible; the
    // item's rectangle is asked for only after that.
    QTRY_VERIFY(view->isVisible());
    const int row = combo->findText(host);
    // findText() gives -1 for a host that is not in the list.
    QVERIFY(row >= 0);
    const QModelIndex index = combo->model()->index(row, 0);
    // visualRect() is in viewport coordinates, and the viewport is the widget that receives mouse
    // events for an item view.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
    // Waits until the list is gone, because the caller clicks a button of the dialog next.
    QTRY_VERIFY(!view->isVisible());
    QCOMPARE(combo->currentText(), host);
}

void TestIRCOptionsForm::cancelCloseAndEscape_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Cancel button") << QStringLiteral("cancel");
    QTest::newRow("title-bar close") << QStringLiteral("close");
    // QDialog itself rejects on Escape, so this case holds the form to its different behaviour:
    // the key must leave it open.
    QTest::newRow("Escape then Cancel") << QStringLiteral("escape");
    QTest::newRow("Enter in a field then Cancel") << QStringLiteral("enter");
}

void TestIRCOptionsForm::cancelCloseAndEscape()
{
    QFETCH(QString, how);
    writeProfiles();
    const QByteArray before = ReadBytes(ProfileFile());
    bool openAfterKey = false;
    const int result = RunModal(form.get(), [&] {
        setField(child<QLineEdit>("PortEdit"), QStringLiteral("1234"));
        setField(child<QLineEdit>("BotNickEdit"), QStringLiteral("changed"));
        if (how == QLatin1String("escape") || how == QLatin1String("enter")) {
            // The key goes to a field, as it would for a user; a key that the field does not use
            // is passed on to its parents and so to the dialog.
            QTest::keyClick(child<QLineEdit>("BotNickEdit"), how == QLatin1String("escape") ? Qt::Key_Escape : Qt::Key_Return);
            // Noted before Cancel is clicked, since the final result is Rejected in either case
            // and would not tell which of the two closed the dialog.
            openAfterKey = form->isVisible();
            QTest::mouseClick(child<QPushButton>("CancelButton"), Qt::LeftButton);
        } else if (how == QLatin1String("close")) {
            form->close();
        } else {
            QTest::mouseClick(child<QPushButton>("CancelButton"), Qt::LeftButton);
        }
    });
    // The other two cases send no key and leave the flag false, so it is checked just for these.
    if (how == QLatin1String("escape") || how == QLatin1String("enter"))
        QVERIFY(openAfterKey);
    QCOMPARE(result, int(QDialog::Rejected));
    // The port and nickname typed above must be gone without trace in memory, in the file and in
    // message boxes.
    QCOMPARE(Profile, current);
    QCOMPARE(ReadBytes(ProfileFile()), before);
    QCOMPARE(MessageBox::TakeShown(), QList<MessageBox::Shown>());
}

void TestIRCOptionsForm::tabOrderAndInitialFocus()
{
    writeProfiles();
    for (int round = 0; round < 2; ++round) { // focus starts in the server box each time
        QList<QWidget *> visited;
        RunModal(form.get(), [&] {
            // QApplication::focusWidget() is null while no window of the program has the focus, so
            // the walk must wait for activation.
            QVERIFY(QTest::qWaitForWindowActive(form.get()));
            QWidget *focus = QApplication::focusWidget();
            // Six stops and a seventh that shows the order coming round to the combo box. If the
            // focus is lost the loop ends early and the size comparison below fails.
            for (int i = 0; i < 7 && focus; ++i) {
                visited.append(focus);
                QTest::keyClick(focus, Qt::Key_Tab);
                focus = QApplication::focusWidget();
            }
            // Leave the focus elsewhere before the dialog closes.
            child<QLineEdit>("ChannelEdit")->setFocus();
        });
        auto *combo = child<QComboBox>("IRCServerComboBox");
        // This is not the order on screen: the buttons come before the port, and the channel
        // before the nickname that stands above it. Rearranging by position would break the
        // expected order.
        const QList<QWidget *> expected{combo,
                                        child<QWidget>("CancelButton"),
                                        child<QWidget>("ApplyButton"),
                                        child<QWidget>("PortEdit"),
                                        child<QWidget>("ChannelEdit"),
                                        child<QWidget>("BotNickEdit"),
                                        combo};
        // Has to come before the loop, which indexes visited by the length of expected.
        QCOMPARE(visited.size(), expected.size());
        for (qsizetype i = 0; i < expected.size(); ++i) {
            QWidget *w = visited.at(i);
            // The combo box's text field stands for the combo box.
            if (w->parentWidget() == combo)
                w = combo;
            QCOMPARE(w, expected.at(i));
        }
    }
}

// Creates a QApplication, which the widgets of the dialog need.
QTEST_MAIN(TestIRCOptionsForm)
#include "tst_ircoptionsform.moc"
