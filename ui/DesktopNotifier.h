// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Desktop notifications through the desktop's notification service
// (org.freedesktop.Notifications on the session bus). Each new one replaces
// the one before, so a bot left alone overnight leaves one notification,
// the latest, never a stack. Where there is no such service the fallback
// shows it instead (the tray icon's own message).

#include <QObject>
#include <QString>
#include <functional>

class DesktopNotifier : public QObject
{
    Q_OBJECT
public:
    using Fallback = std::function<void(const QString &title, const QString &text)>;

    explicit DesktopNotifier(QObject *parent = nullptr);

    void setFallback(Fallback fallback) { m_fallback = std::move(fallback); }
    void notify(const QString &title, const QString &text);

    // The service's id of the notification shown last; 0 before any.
    uint lastId() const { return m_lastId; }

signals:
    // The service has taken a notification (tests wait for this).
    void shown(uint id);

private:
    void fallBack(const QString &title, const QString &text);

    Fallback m_fallback;
    uint m_lastId = 0;
};
