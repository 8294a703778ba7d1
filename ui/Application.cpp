// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/Application.h"

#include "common/AppError.h"
#include "common/Product.h"
#include "storage/Autostart.h"
#include "storage/ConnectionSettings.h"
#include "ui/AboutForm_Unit.h"
#include "ui/ActivityForm_Unit.h"
#include "ui/ChannelsForm_Unit.h"
#include "ui/ClassicStyle.h"
#include "ui/CommandOptionsForm_Unit.h"
#include "ui/CommandsForm_Unit.h"
#include "ui/OwnersForm_Unit.h"
#include "ui/ErrorReport.h"
#include "ui/ConnectionForm_Unit.h"
#include "ui/FormParts.h"
#include "ui/IRCOptionsForm_Unit.h"
#include "ui/MainForm_Unit.h"
#include "ui/MessageBox.h"
#include "ui/ProfilesForm_Unit.h"
#include "ui/TrayIcon.h"

#include <QApplication>
#include <QMenu>
#include <QInputDialog>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QStyleFactory>
#include <QSystemTrayIcon>

namespace {
// The classic look the layouts were drawn for: raised panels, sunken status
// panels, group box captions on the frame line. Set before any window exists.
void useClassicStyle()
{
    if (QStyle *classic = QStyleFactory::create(QStringLiteral("Windows")))
        QApplication::setStyle(new TClassicStyle(classic));
}
} // namespace

Application::Application(quint16 identPort)
    : m_bot(identPort)
{
    useClassicStyle();
    MainForm = new TMainForm(m_bot.session());
    IRCOptionsForm = new TIRCOptionsForm(m_bot.profiles(), MainForm);
    AboutForm = new TAboutForm(MainForm);
    ProfilesForm = new TProfilesForm(m_bot.profiles(), MainForm);
    CommandsForm = new TCommandsForm(m_bot.commands(), MainForm);
    // Not one of the original five: made after them, so their order stays.
    ConnectionForm = new TConnectionForm(m_bot.profile(), m_bot.passwords(), MainForm);
    ConnectionForm->setSeenCertificate([this] {
        const IrcLink::SeenCertificate seen = m_bot.session().lastServerCertificate();
        return TConnectionForm::SeenCertificate{seen.host, seen.port, seen.fingerprint};
    });
    ChannelsForm = new TChannelsForm(m_bot.profile(), MainForm);
    CommandOptionsForm = new TCommandOptionsForm(m_bot.profile(), m_bot.commands(), MainForm);
    OwnersForm = new TOwnersForm(m_bot.profile(), MainForm);
    ActivityForm = new TActivityForm(m_activity, MainForm);
    if (QSystemTrayIcon::isSystemTrayAvailable())
        Tray = new TTrayIcon(m_bot.session(), m_bot.profile(), MainForm);
    wire();
    wireActivity();
}

Application::~Application()
{
    delete MainForm; // takes the dialogs along; closing it has already gone offline
}

void Application::wire()
{
    QObject::connect(MainForm, &TMainForm::ProfilesRequested, ProfilesForm, &QDialog::exec);
    QObject::connect(MainForm, &TMainForm::IRCOptionsRequested, IRCOptionsForm, &QDialog::exec);
    QObject::connect(MainForm, &TMainForm::ConnectionRequested, ConnectionForm, &QDialog::exec);
    QObject::connect(MainForm, &TMainForm::ChannelsRequested, ChannelsForm, &QDialog::exec);
    QObject::connect(MainForm, &TMainForm::CommandsRequested, CommandsForm, &QDialog::exec);
    QObject::connect(MainForm, &TMainForm::CommandOptionsRequested, CommandOptionsForm, &QDialog::exec);
    QObject::connect(MainForm, &TMainForm::OwnersRequested, OwnersForm, &QDialog::exec);
    QObject::connect(MainForm, &TMainForm::AboutRequested, AboutForm, &QDialog::exec);
    QObject::connect(MainForm, &TMainForm::Shown, AboutForm,
                     [this] { AboutForm->SetVersion(TextOf(Product::Version)); });

    QObject::connect(ProfilesForm, &TProfilesForm::ProfileChosen, MainForm, &TMainForm::ShowProfile);

    // The session takes the current profile's connection settings at its next Online.
    QObject::connect(ProfilesForm, &TProfilesForm::ProfileChosen, MainForm, [this] { takeSettings(); });
    QObject::connect(ConnectionForm, &TConnectionForm::SettingsApplied, MainForm, [this] { takeSettings(); });
    QObject::connect(ChannelsForm, &TChannelsForm::SettingsApplied, MainForm, [this] { takeSettings(); });
    QObject::connect(OwnersForm, &TOwnersForm::SettingsApplied, MainForm, [this] { takeSettings(); });
    m_bot.session().setPasswordSource([this] { return askPassword(); });
    m_bot.session().setServerPasswordSource([this] { return askServerPassword(); });
    // A deleted profile leaves no password behind, and no start with the desktop.
    QObject::connect(ProfilesForm, &TProfilesForm::ProfileDeleted, MainForm, [this](const QByteArray &name) {
        try {
            RemoveAutostart(name);
        } catch (const AppError &error) {
            ShowError(MainForm, error.message());
        }
        const QPointer<TMainForm> window(MainForm);
        for (const auto entry : {PasswordStore::Entry::Account, PasswordStore::Entry::Server})
            m_bot.passwords().remove(name, [window](const PasswordResult &result) {
                if (window && result.status == PasswordResult::Failed)
                    ShowError(window, result.error);
            }, entry);
    });
    // However the dialog closes.
    QObject::connect(ProfilesForm, &QDialog::finished, MainForm, &TMainForm::ProfilesClosed);
}

void Application::takeSettings(std::function<void()> settled)
{
    m_bot.takeSettings(std::move(settled));
    if (Tray)
        Tray->ShowSession();
}

// At Online: the keyring's password, else the user's, kept until the program ends.
QByteArray Application::askPassword()
{
    if (!m_bot.password().isEmpty())
        return m_bot.password();
    bool ok = false;
    const QString typed = QInputDialog::getText(
        MainForm, QStringLiteral("Account password"),
        QStringLiteral("Password of the account \"%1\" (kept until the program ends):")
            .arg(QString::fromUtf8(LoadConnectionSettings(m_bot.profile().Name).Account)),
        QLineEdit::Password, QString(), &ok);
    if (!ok || typed.isEmpty())
        throw AppError(QStringLiteral("No password given: not connecting"));
    m_bot.setPassword(typed.toUtf8()); // as SASL PLAIN carries it (RFC 4616)
    return m_bot.password();
}

// At Online, when the settings use one: the server password of the keyring,
// else the user's, kept until the program ends. One byte a character, as
// every IRC text.
QByteArray Application::askServerPassword()
{
    if (!m_bot.serverPassword().isEmpty())
        return m_bot.serverPassword();
    bool ok = false;
    const QString typed = QInputDialog::getText(MainForm, QStringLiteral("Server password"),
                                                QStringLiteral("Password of the server (kept until the program ends):"),
                                                QLineEdit::Password, QString(), &ok);
    if (!ok || typed.isEmpty())
        throw AppError(QStringLiteral("No server password given: not connecting"));
    if (QString::fromLatin1(typed.toLatin1()) != typed)
        throw AppError(QStringLiteral("The server password holds a character outside Latin-1: not connecting"));
    m_bot.setServerPassword(typed.toLatin1());
    return m_bot.serverPassword();
}

void Application::start(const StartOptions &options)
{
    showMainWindow(options.minimized);
    if (!options.profile.isEmpty())
        loadProfile(options.profile.toLatin1(), options.online);
}

// As the profiles dialog's Load, then its closing: panel 1 and the enabling
// rule; an unknown profile gets the dialog's own box and leaves "[none]".
void Application::loadProfile(const QByteArray &name, bool online)
{
    try {
        if (!m_bot.profiles().LoadProfile(name)) {
            MessageBox::Show(MainForm, QStringLiteral("Profile not found."), QStringLiteral("ERROR"),
                             MessageBox::Icon::Error);
            MainForm->ProfilesClosed();
            return;
        }
    } catch (const AppError &e) {
        ShowError(MainForm, e.message());
        MainForm->ProfilesClosed();
        return;
    }
    MainForm->ShowProfile(name);
    MainForm->ProfilesClosed();
    const QPointer<TMainForm> window(MainForm);
    takeSettings([window, online] {
        if (!online || !window)
            return;
        // Pressed as the user would, through the button's own guarded
        // handler, once the window has come up.
        QMetaObject::invokeMethod(window, [window] {
            auto *button = window->findChild<QPushButton *>(QStringLiteral("OnlineButton"));
            if (button && button->isEnabled())
                button->click();
        }, Qt::QueuedConnection);
    });
}

void Application::wireActivity()
{
    QObject::connect(&m_bot.session(), &Session::happened, MainForm,
                     [this](const SessionEvent &event) { EventHappened(event); });
    QObject::connect(&m_bot.session(), &Session::droppedLinesChanged, MainForm,
                     [this](qint64 dropped) { m_activity.setDroppedLines(dropped); });
    // Told after the event's handler has ended, so no box opens inside the session's work.
    QObject::connect(&m_bot.eventLog(), &EventLog::failed, MainForm, [this](const QString &message) { LogFailed(message); },
                     Qt::QueuedConnection);
    QObject::connect(MainForm, &TMainForm::ActivityRequested, ActivityForm, &TActivityForm::ShowActivity);
    if (!Tray)
        return;
    // Without a notification service, the tray icon's own message.
    m_notifier.setFallback([this](const QString &title, const QString &text) { Tray->notify(title, text); });
    MainForm->setQuietWhenHidden(true);
    QObject::connect(Tray, &TTrayIcon::OnlineRequested, MainForm, &TMainForm::ClickOnline);
    QObject::connect(Tray, &TTrayIcon::OfflineRequested, MainForm, &TMainForm::ClickOffline);
    QObject::connect(Tray, &TTrayIcon::ShowHideRequested, MainForm, [this] { ShowHideWindow(); });
    QObject::connect(Tray, &TTrayIcon::ActivityRequested, ActivityForm, &TActivityForm::ShowActivity);
    QObject::connect(Tray, &TTrayIcon::QuitRequested, MainForm, [this] { QuitFromTray(); });
    // The IRC options may have changed the channel or the nick the tooltip names.
    QObject::connect(IRCOptionsForm, &QDialog::finished, Tray, &TTrayIcon::ShowSession);
    QObject::connect(Tray->menu(), &QMenu::aboutToShow, MainForm,
                     [this] { Tray->setWindowShown(MainForm->isVisible() && !MainForm->isMinimized()); });
}

void Application::EventHappened(const SessionEvent &event)
{
    m_activity.add(event);
    if (const std::optional<Notice> notice = m_notices.take(event))
        m_notifier.notify(notice->title, notice->text);
}

// Once per profile (EventLog says it only once); the bot goes on without its log.
void Application::LogFailed(const QString &message)
{
    const QString text = ErrorText(message) + QStringLiteral(" The bot goes on without its log file.");
    if (Tray && !MainForm->isVisible())
        m_notifier.notify(QStringLiteral("Tervalon: no log file"), text);
    else
        ShowError(MainForm, text);
}

void Application::showMainWindow(bool minimized)
{
    if (!minimized)
        MainForm->show();
    else if (!Tray)
        MainForm->showMinimized();
    if (Tray)
        Tray->setWindowShown(!minimized);
}

void Application::ShowHideWindow()
{
    const bool shown = MainForm->isVisible() && !MainForm->isMinimized();
    if (shown) {
        MainForm->hide();
    } else {
        MainForm->showNormal();
        MainForm->raise();
        MainForm->activateWindow();
    }
    Tray->setWindowShown(!shown);
}

// As closing the window: offline first, then the end; a failed Offline keeps it running.
void Application::QuitFromTray()
{
    if (MainForm->close())
        QCoreApplication::quit();
}
