// SPDX-License-Identifier: GPL-3.0-or-later
// Shows one of the two dialogs with sample data for a few seconds, so it can
// be looked at or photographed on a real display (Xvfb and `import`):
//   dialog_preview irc-options|commands [seconds] [command entry to select]
// Works in a temporary directory; never touches the current one. With
// TERVALON_PREVIEW_SHOT set, the dialog is also saved there as a PNG once
// shown (offscreen as well as on a display).

#include "DialogSupport.h"

#include "storage/CommandFile.h"
#include "storage/PasswordStore.h"
#include "storage/ProfileFile.h"
#include "ui/ChannelsForm_Unit.h"
#include "ui/CommandsForm_Unit.h"
#include "ui/ConnectionForm_Unit.h"
#include "ui/IRCOptionsForm_Unit.h"

#include <QApplication>
#include <QListWidget>
#include <QTimer>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString which = args.value(1);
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
        profile.Port = 6697;
        WriteBytes(ProfilePath(QStringLiteral("home.ini")),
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
        QTimer::singleShot(0, commands, [commands, entry] {
            auto *list = commands->findChild<QListWidget *>(QStringLiteral("CommandsListBox"));
            const auto found = list->findItems(entry, Qt::MatchExactly);
            if (!found.isEmpty())
                found.first()->setSelected(true);
        });
        dialog = commands;
    } else {
        qWarning("usage: dialog_preview irc-options|connection|channels|commands [seconds] [entry]");
        return 2;
    }
    if (const QString shot = qEnvironmentVariable("TERVALON_PREVIEW_SHOT"); !shot.isEmpty())
        QTimer::singleShot(300, dialog, [dialog, shot] {
            if (!dialog->grab().save(shot))
                qWarning("cannot save %s", qPrintable(shot));
        });
    QTimer::singleShot(seconds * 1000, dialog, &QDialog::reject);
    dialog->exec();
    delete dialog;
    return 0;
}
