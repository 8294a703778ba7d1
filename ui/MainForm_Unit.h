// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The main window: the two big buttons that run the bot session, the status
// bar (panel 0 the session's state, panel 1 the current profile) and the menu
// that opens the four dialogs. This unit also starts and ends the application.

#include "bot/Session.h"
#include "ui/FormParts.h"

#include <QFont>
#include <QMainWindow>

class QAction;
class QFrame;
class QLabel;
class QMenu;
class QPushButton;
class QStatusBar;

class TMainForm : public QMainWindow
{
    Q_OBJECT
public:
    explicit TMainForm(Session &session, QWidget *parent = nullptr);
    ~TMainForm() override;

    // Panel 1 of the status bar: the profile just created or loaded.
    void ShowProfile(const QByteArray &name);
    // The profiles dialog has closed: Options and Online follow panel 1.
    void ProfilesClosed();
    // Online and Offline from elsewhere (the tray's menu): as a click on the
    // button, so nothing happens while the button is disabled.
    void ClickOnline();
    void ClickOffline();
    // With a tray icon: while the window is hidden, the session's errors open
    // no box (they are in the activity window and the log, and the ones that
    // matter come as notifications), so none pile up unseen.
    void setQuietWhenHidden(bool quiet) { m_quietWhenHidden = quiet; }

signals:
    // The menu asks for a dialog; the owner shows it modally, so the signal
    // returns when the dialog has closed.
    void ProfilesRequested();
    void ActivityRequested();
    void IRCOptionsRequested();
    void ConnectionRequested();
    void ChannelsRequested();
    void CommandsRequested();
    void CommandOptionsRequested();
    void OwnersRequested();
    void AboutRequested();
    // The window is shown for the first time: the about box's version is due.
    void Shown();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void FormCreate();
    void FormShow();
    void FormClose();
    void Profil1Click();
    void Activity1Click();
    void Beenden1Click();
    void IRC1Click();
    void Connection1Click();
    void Channels1Click();
    void Commands1Click();
    void CommandOptions1Click();
    void Owners1Click();
    void About1Click();
    void OnlineButtonClick();
    void OfflineButtonClick();
    void SessionViewChanged();
    void SessionError(const QString &message);
    void ShowStateTip();

    void createMenu();
    void createPanel();
    void createStatusBar();
    void setStatusText(int panel, const QString &text);

    QMenu *Programm1;
    QAction *Profil1;
    QAction *Activity1;
    QAction *Beenden1;
    QMenu *Options1;
    QAction *IRC1;
    QAction *Connection1;
    QAction *Channels1;
    QAction *Commands1;
    QAction *CommandOptions1;
    QAction *Owners1;
    QAction *About1;
    QFrame *Panel1;
    QPushButton *OnlineButton;
    QPushButton *OfflineButton;
    QStatusBar *StatusBar;
    QLabel *m_panels[2];

    Session &m_session;
    bool m_quietWhenHidden = false;
};
