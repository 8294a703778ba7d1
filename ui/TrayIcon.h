// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The icon in the desktop's tray, made only where the desktop has one. Its
// picture follows the session (offline; connecting or waiting to reconnect;
// online), its tooltip names the profile, the state, the channel and the
// nick, and its menu holds Online and Offline (enabled as the main window's
// buttons are), Show/Hide window, Activity... and Quit. It shows the
// desktop notifications too.

#include <QIcon>
#include <QObject>

class QAction;
class QMenu;
class QSystemTrayIcon;
class Session;
struct TProfile;

class TTrayIcon : public QObject
{
    Q_OBJECT
public:
    enum class State { Offline, Connecting, Online };

    TTrayIcon(Session &session, const TProfile &profile, QObject *parent = nullptr);
    ~TTrayIcon() override;

    QSystemTrayIcon *icon() const { return m_icon; }
    QMenu *menu() const { return TrayMenu; }
    State state() const { return m_state; }
    // The main window is shown: the menu offers to hide it, and the other way round.
    void setWindowShown(bool shown);
    // Shows the session anew (the profile may have changed).
    void ShowSession();
    void notify(const QString &title, const QString &text);

    static State StateOf(const Session &session);

signals:
    void OnlineRequested();
    void OfflineRequested();
    void ShowHideRequested();
    void ActivityRequested();
    void QuitRequested();

private:
    QIcon pictureOf(State state) const;

    QSystemTrayIcon *m_icon;
    QMenu *TrayMenu;
    QAction *OnlineAction;
    QAction *OfflineAction;
    QAction *ShowHideAction;
    QAction *ActivityAction;
    QAction *QuitAction;
    Session &m_session;
    const TProfile &m_profile;
    State m_state = State::Offline;
    QIcon m_pictures[3];
};
