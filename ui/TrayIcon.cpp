// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/TrayIcon.h"

#include "bot/Session.h"
#include "storage/Profile.h"
#include "ui/ClassicStyle.h"
#include "ui/FormParts.h"

#include <QAction>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>

namespace {
// The program's icon with a dot in the corner: grey offline, amber on the
// way, green online, so the state shows at tray size without reading.
QIcon drawPicture(TTrayIcon::State state)
{
    const QColor dot = state == TTrayIcon::State::Online       ? QColor(0x2E, 0xA0, 0x3C)
                       : state == TTrayIcon::State::Connecting ? QColor(0xE8, 0xA0, 0x10)
                                                               : QColor(0x80, 0x80, 0x80);
    QIcon icon;
    const QPixmap base = ReadPng(QStringLiteral(":/tervalon.png"));
    // Each size is drawn on its own, so the dot and its outline are fitted to that pixel size
    // instead of being scaled along with the picture.
    for (const int size : {16, 22, 24, 32, 48, 64}) {
        QPixmap picture(size, size);
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // Without a base picture the dot alone is drawn on the transparent ground, so the state
        // still shows.
        if (!base.isNull()) {
            if (state == TTrayIcon::State::Offline)
                painter.setOpacity(0.55);
            painter.drawPixmap(picture.rect(), base);
            // Full opacity has to be back before the dot is drawn, or the offline dot would fade
            // with the picture.
            painter.setOpacity(1.0);
        }
        // At size 16 the dot is 8 wide and spans 7.5 to 15.5; its outline is 1 wide, so it reaches
        // exactly to the edge at 16.
        const qreal d = size * 0.5;
        painter.setPen(QPen(Qt::white, qMax(1.0, size / 16.0)));
        painter.setBrush(dot);
        painter.drawEllipse(QRectF(size - d - 0.5, size - d - 0.5, d, d));
        // Painting must end before the icon takes the pixmap, as the painter still holds it until
        // then.
        painter.end();
        icon.addPixmap(picture);
    }
    return icon;
}
} // namespace

// Session and profile are kept by reference, so both must outlive this object. The actions and
// pictures must exist before ShowSession() runs, since it uses them.
TTrayIcon::TTrayIcon(Session &session, const TProfile &profile, QObject *parent)
    : QObject(parent), m_icon(new QSystemTrayIcon(this)), TrayMenu(new QMenu), m_session(session), m_profile(profile)
{
    TrayMenu->setObjectName(QStringLiteral("TrayMenu"));
    // Each action's trigger is tied straight to one of this class's signals: the menu itself
    // changes nothing, and whoever listens carries out the request.
    const auto action = [this](const QString &text, const char *name, void (TTrayIcon::*request)()) {
        QAction *result = TrayMenu->addAction(text);
        result->setObjectName(QLatin1String(name));
        connect(result, &QAction::triggered, this, request);
        return result;
    };
    OnlineAction = action(QStringLiteral("&Online"), "OnlineAction", &TTrayIcon::OnlineRequested);
    OfflineAction = action(QStringLiteral("O&ffline"), "OfflineAction", &TTrayIcon::OfflineRequested);
    TrayMenu->addSeparator();
    ShowHideAction = action(QStringLiteral("&Hide window"), "ShowHideAction", &TTrayIcon::ShowHideRequested);
    ActivityAction = action(QStringLiteral("&Activity\u2026"), "ActivityAction", &TTrayIcon::ActivityRequested);
    TrayMenu->addSeparator();
    QuitAction = action(QStringLiteral("&Quit"), "QuitAction", &TTrayIcon::QuitRequested);
    m_icon->setContextMenu(TrayMenu);

    // Drawn once and then looked up by the state's number, so the values of State must stay 0 to 2
    // to fit the array.
    for (const State state : {State::Offline, State::Connecting, State::Online})
        m_pictures[int(state)] = drawPicture(state);

    connect(m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            emit ShowHideRequested();
    });
    connect(&m_session, &Session::viewChanged, this, &TTrayIcon::ShowSession);
    connect(&m_session, &Session::stateChanged, this, &TTrayIcon::ShowSession);
    // The first call gives the icon its picture and tooltip before it is shown.
    ShowSession();
    m_icon->show();
}

TTrayIcon::~TTrayIcon()
{
    // The icon is a child object and is deleted only after this body, so it is still valid here.
    m_icon->hide();
    delete TrayMenu; // a menu has no QObject parent here: the tray icon is no widget
}

TTrayIcon::State TTrayIcon::StateOf(const Session &session)
{
    switch (session.state()) {
    case Session::State::Online:
        return State::Online;
    case Session::State::Connecting:
    case Session::State::Registering:
    case Session::State::Reconnecting:
        return State::Connecting;
    // These two don't settle the answer: offlineEnabled() decides below, so an Offline session
    // that can still be told to go offline counts as Connecting.
    case Session::State::Offline:
    case Session::State::Ended:
        break;
    }
    // A failed attempt keeps Offline enabled: the user has yet to decide.
    return session.offlineEnabled() ? State::Connecting : State::Offline;
}

QIcon TTrayIcon::pictureOf(State state) const
{
    return m_pictures[int(state)];
}

void TTrayIcon::ShowSession()
{
    m_state = StateOf(m_session);
    m_icon->setIcon(pictureOf(m_state));
    const QString status = m_session.status().isEmpty() ? QStringLiteral("Status: Offline") : m_session.status();
    QStringList lines{QStringLiteral("Tervalon")};
    lines += m_profile.Name.isEmpty() ? QStringLiteral("Profile: [none]")
                                      : QStringLiteral("Profile: ") + TextOf(m_profile.Name);
    lines += status;
    if (!m_profile.Channel.isEmpty())
        lines += QStringLiteral("Channel: ") + TextOf(m_profile.Channel);
    // The session's nick may differ from the profile's: with "anna" in the profile and "anna_" in
    // the session, the tooltip says "anna_" while connected and "anna" otherwise.
    const QByteArray nick = m_session.isConnected() && !m_session.nick().isEmpty() ? m_session.nick() : m_profile.Nick;
    if (!nick.isEmpty())
        lines += QStringLiteral("Nick: ") + TextOf(nick);
    m_icon->setToolTip(lines.join(u'\n'));
    OnlineAction->setEnabled(m_session.onlineEnabled());
    OfflineAction->setEnabled(m_session.offlineEnabled());
}

void TTrayIcon::setWindowShown(bool shown)
{
    // Only the label changes; the action emits ShowHideRequested either way, so the label is right
    // only if this is called whenever the window is shown or hidden.
    ShowHideAction->setText(shown ? QStringLiteral("&Hide window") : QStringLiteral("&Show window"));
}

void TTrayIcon::notify(const QString &title, const QString &text)
{
    // The time is in milliseconds, so 15 seconds, and the desktop may not keep to it.
    m_icon->showMessage(title, text, QSystemTrayIcon::Warning, 15'000);
}
