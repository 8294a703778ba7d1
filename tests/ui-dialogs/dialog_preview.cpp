// SPDX-License-Identifier: GPL-3.0-or-later
// Shows one of the dialogs with sample data for a few seconds, so it can be
// looked at or photographed on a real display (Xvfb and `import`):
//   dialog_preview irc-options|connection|channels|commands|command-options|owners [seconds] [command entry to select]
// With TERVALON_SHOT=FILE.png it saves the dialog's picture there once shown
// and ends.
// Works in a temporary directory; never touches the current one.

#include "DialogSupport.h"

#include "storage/CommandFile.h"
#include "storage/PasswordStore.h"
#include "storage/ProfileFile.h"
#include "ui/ChannelsForm_Unit.h"
#include "ui/ClassicStyle.h"
#include "ui/CommandOptionsForm_Unit.h"
#include "ui/CommandsForm_Unit.h"
#include "ui/ConnectionForm_Unit.h"
#include "ui/IRCOptionsForm_Unit.h"
#include "ui/OwnersForm_Unit.h"

#include <QApplication>
#include <QPixmap>
#include <QListWidget>
#include <QStyleFactory>
#include <QTimer>

// Builds one sample profile in a scratch directory, writes sample files for the dialog named by
// the first argument, constructs that dialog and runs it modally until a timer rejects it. An
// unknown or absent name prints the usage and returns 2. The profile, the stores and the scratch
// directory live on main's stack, so the dialog made from them is deleted before they go out of
// scope. Whatever has to happen while the dialog is up is queued as a timer beforehand, because
// exec() blocks until it closes.
int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // The program's own look.
    if (QStyle *classic = QStyleFactory::create(QStringLiteral("Windows")))
        QApplication::setStyle(new TClassicStyle(classic));
    const QStringList args = app.arguments();
    const QString which = args.value(1);
    // The default of 5 stands in only for a missing argument. Text that is no number converts to
    // 0, and the dialog then closes as soon as its event loop runs.
    const int seconds = args.value(2, QStringLiteral("5")).toInt();
    LoadTahoma();
    ScratchDir dir(ScratchDir::WithProfileDir);
    if (!dir.isValid())
        return 1;

    TProfile profile{"home", "irc.libera.chat", 6667, "TervalonBot", "#tervalon"};
    ProfileStore profiles(profile);
    CommandStore store(profile);
    PasswordStore passwords(QStringLiteral("Tervalon preview"));
    WriteBytes(ProfileFile(), Record(profile));
    WriteBytes(ProfilePath(QStringLiteral("home.mao")),
               "C!rules\r\nMBe nice to each other and keep the channel friendly for everyone who joins it.\r\n"
               "MNo spam.\r\nC!help\r\nMType !rules or !info.\r\nCBeta\r\nMb\r\nCalpha\r\n");

    QDialog *dialog = nullptr;
    if (which == QLatin1String("irc-options")) {
        dialog = new TIRCOptionsForm(profiles);
    } else if (which == QLatin1String("connection")) {
        // With a login and a TLS server whose certificate was seen, so the
        // look shows the fields in use.
        profile.Server = "ircs://irc.libera.chat";
        // Only the object handed to the form changes here: the record written above keeps the
        // plain server and port 6667.
        profile.Port = 6697;
        WriteBytes(ProfilePath(QStringLiteral("home.ini")),
                   "[Connection]\nUseServerPassword=true\nPasswordOverPlain=true\n"
                   "[Login]\nMechanism=SCRAM-SHA-256\nAccount=TervalonBot\nRequired=true\n");
        auto *connection = new TConnectionForm(profile, passwords);
        connection->setSeenCertificate([] {
            return TConnectionForm::SeenCertificate{
                QStringLiteral("irc.libera.chat"), 6697, "4a1c0e3f9b27d58e61f0c3a2b9d47e15c6082f3ad91b7e4c5f60a8d2e3b1c947"};
        });
        dialog = connection;
    } else if (which == QLatin1String("channels")) {
        WriteBytes(ProfilePath(QStringLiteral("home.ini")),
                   "[Channels]\nMore=#tervalon-dev, #tervalon-ops s3cret, #help\n"
                   "[Guard]\nIgnoreMasks=*!*@spam.example, troll*!*@*\n");
        dialog = new TChannelsForm(profile);
    } else if (which == QLatin1String("commands")) {
        auto *commands = new TCommandsForm(store);
        const QString entry = args.value(3, QStringLiteral("!rules"));
        // A zero timer fires once exec() runs the event loop, so the entry is selected after the
        // dialog has been shown. With the dialog as context object, the call is dropped if the
        // dialog goes first.
        QTimer::singleShot(0, commands, [commands, entry] {
            auto *list = commands->findChild<QListWidget *>(QStringLiteral("CommandsListBox"));
            const auto found = list->findItems(entry, Qt::MatchExactly);
            if (!found.isEmpty())
                found.first()->setSelected(true);
        });
        dialog = commands;
    } else if (which == QLatin1String("command-options")) {
        WriteBytes(ProfilePath(QStringLiteral("home.ini")), "[Channels]\nMore=#tervalon-dev, #help\n");
        WriteBytes(ProfilePath(QStringLiteral("home.opt")),
                   "command=!rules\nwho=voiced\nanswer=private\ncooldown=30\nplaceholders=on\nevery=120\n"
                   "channel=#tervalon\ncommand=!help\nwho=operators\n");
        auto *options = new TCommandOptionsForm(profile, store);
        const QString entry = args.value(3, QStringLiteral("!rules"));
        QTimer::singleShot(0, options, [options, entry] {
            auto *list = options->findChild<QListWidget *>(QStringLiteral("CommandsListBox"));
            const auto found = list->findItems(entry, Qt::MatchExactly);
            if (!found.isEmpty())
                list->setCurrentItem(found.first());
        });
        dialog = options;
    } else if (which == QLatin1String("owners")) {
        // The bytes C3 A9 are é in UTF-8, so the sample also holds an account name beyond ASCII.
        WriteBytes(ProfilePath(QStringLiteral("home.ini")), "[Owners]\nAccounts=ann, Terv\xC3\xA9\n");
        dialog = new TOwnersForm(profile);
    } else {
        qWarning("usage: dialog_preview irc-options|connection|channels|commands|command-options|owners [seconds] "
                 "[entry]");
        return 2;
    }
    const QString shot = qEnvironmentVariable("TERVALON_SHOT");
    if (!shot.isEmpty())
        QTimer::singleShot(200, dialog, [dialog, shot] {
            // The 200 ms leave time for the dialog to come up before it is rendered. A failed save
            // only warns; the exit code stays 0.
            if (!dialog->grab().save(shot))
                qWarning("dialog_preview: cannot save %s", qPrintable(shot));
            dialog->reject();
        });
    // Set even when a picture is wanted, and the earlier timer wins: with 0 seconds the dialog
    // closes before the picture is taken.
    QTimer::singleShot(seconds * 1000, dialog, &QDialog::reject);
    dialog->exec();
    delete dialog;
    return 0;
}
