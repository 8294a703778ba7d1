#pragma once

// The main window: the two big buttons that run the bot session, the status
// bar (panel 0 the session's state, panel 1 the current profile) and the menu
// that opens the four dialogs. This unit also starts and ends the application.

#include "bot/Session.h"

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
    explicit TMainForm(quint16 identPort = Session::DefaultIdentPort, QWidget *parent = nullptr);
    ~TMainForm() override;

    // The status bar's panels: 0 is the session's state, 1 the current profile.
    QString statusText(int panel) const;
    void setStatusText(int panel, const QString &text);
    // The enabling rule of the profiles dialog.
    void setOptionsEnabled(bool enabled);
    void setOnlineEnabled(bool enabled);

    Session *session() const { return m_session; }

    QMenu *Programm1;
    QAction *Profil1;
    QAction *Beenden1;
    QMenu *Options1;
    QAction *IRC1;
    QAction *Commands1;
    QAction *About1;
    QFrame *Panel1;
    QPushButton *OnlineButton;
    QPushButton *OfflineButton;
    QStatusBar *StatusBar;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void FormCreate();
    void FormShow();
    void FormClose();
    void Profil1Click();
    void Beenden1Click();
    void IRC1Click();
    void Commands1Click();
    void About1Click();
    void OnlineButtonClick();
    void OfflineButtonClick();
    void SessionViewChanged();
    void SessionError(const QString &message);

    void createMenu();
    void createPanel();
    void createStatusBar();

    Session *m_session;
    QLabel *m_panels[2];
};

extern TMainForm *MainForm;

// Start-up: sets the classic window style, then creates the five windows in
// their fixed order, the main window first; it stays hidden until the caller
// shows it. The main window owns the other four.
void CreateForms(quint16 identPort = Session::DefaultIdentPort);
// End: deletes the five windows and clears their globals.
void DestroyForms();

// The windows' font: Tahoma at 11 pixels where installed (Debian's fonts-wine
// holds one fontconfig may not index), else the default sans at 11 pixels.
QFont WindowFont();
// Window flags of a fixed-size window with the system menu only.
Qt::WindowFlags FixedWindowFlags(Qt::WindowType type);

// The windows' one conversion between the single-byte texts below the windows
// and the texts they show: Latin-1. A typed character one byte cannot hold is
// refused with AppError rather than stored as something else.
QString TextOf(const QByteArray &bytes);
QByteArray BytesOf(const QString &text);
