// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/DesktopNotifier.h"

#ifndef Q_OS_WIN
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>
#endif

#ifndef Q_OS_WIN
namespace {
const QString Service = QStringLiteral("org.freedesktop.Notifications");
const QString Path = QStringLiteral("/org/freedesktop/Notifications");
// Long enough to be seen on coming back to the desk; the service may keep it longer.
constexpr int ShownMs = 60'000;
} // namespace
#endif

DesktopNotifier::DesktopNotifier(QObject *parent) : QObject(parent) {}

void DesktopNotifier::notify(const QString &title, const QString &text)
{
#ifdef Q_OS_WIN
    // Windows has no such service: the tray icon's balloon is its way.
    fallBack(title, text);
#else
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        fallBack(title, text);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(Service, Path, Service, QStringLiteral("Notify"));
    call << QStringLiteral("Tervalon") << m_lastId << QStringLiteral("tervalon") << title << text << QStringList()
         << QVariantMap{{QStringLiteral("urgency"), QVariant::fromValue(uchar(1))}} << ShownMs;
    // Never waits: the bot goes on while the service answers, or does not.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, title, text] {
        watcher->deleteLater();
        const QDBusPendingReply<uint> reply = *watcher;
        if (reply.isError()) {
            fallBack(title, text);
            return;
        }
        m_lastId = reply.value();
        emit shown(m_lastId);
    });
#endif
}

void DesktopNotifier::fallBack(const QString &title, const QString &text)
{
    if (m_fallback)
        m_fallback(title, text);
}
