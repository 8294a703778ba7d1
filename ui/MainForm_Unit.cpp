// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/MainForm_Unit.h"

#include "common/Product.h"
#include "ui/ErrorReport.h"

#include <QCloseEvent>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>

namespace {
// Runs the main window: it builds the menu, the button panel and the status bar, passes the user's
// actions on and mirrors the session's state. Menu entries other than Quit only emit a signal for
// the owner to act on, while the two big buttons call the session directly. Click handlers do not
// touch the buttons or the status text; SessionViewChanged() reads both afresh when the session
// signals a change. The text of panel 1 doubles as state, since ProfilesClosed() compares it with
// this constant to decide whether a profile is current.
const QString NoProfile = QStringLiteral("Profile: [none]");

// Layout in pixels. The client area is what lies below the menu bar: Panel1
// above, the status bar at its bottom.
constexpr QPoint Position(201, 111);
// The height of 118 holds the panel's 97 and the status bar's 19 pixels, which leaves 2 between
// them.
constexpr QSize ClientSize(282, 118);
constexpr int StatusBarHeight = 19;
constexpr int StatusPanel0Width = 140;
constexpr QRect Panel1Rect(0, 0, 281, 97);
constexpr QRect OnlineRect(8, 8, 113, 81);
constexpr QRect OfflineRect(160, 8, 113, 81);
constexpr int BigButtonFontHeight = 33;

QString caption()
{
    return TextOf(QByteArray(Product::Name) + " by " + Product::AuthorHandle);
}

// The button starts disabled and stays so until SessionViewChanged() takes its state from the
// session. The rectangle counts from the parent's corner.
QPushButton *bigButton(const char *name, const QString &text, const QRect &rect, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(QLatin1String(name));
    button->setGeometry(rect);
    QFont font = button->font();
    font.setPixelSize(BigButtonFontHeight);
    button->setFont(font);
    button->setAutoDefault(false);
    button->setEnabled(false);
    return button;
}
} // namespace

TMainForm::TMainForm(Session &session, QWidget *parent)
    : QMainWindow(parent, FixedWindowFlags(Qt::Window)), m_session(session)
{
    setObjectName(QStringLiteral("MainForm"));
    setFont(WindowFont());
    setWindowTitle(caption());
    createMenu();
    createPanel();
    createStatusBar();
    setFixedSize(ClientSize.width(), menuBar()->heightForWidth(ClientSize.width()) + ClientSize.height());
    move(Position);

    connect(&m_session, &Session::viewChanged, this, &TMainForm::SessionViewChanged);
    connect(&m_session, &Session::errorOccurred, this, &TMainForm::SessionError);
    connect(&m_session, &Session::droppedLinesChanged, this, &TMainForm::ShowStateTip);
    connect(&m_session, &Session::detailsChanged, this, &TMainForm::ShowStateTip);

    Guarded(this, &TMainForm::FormCreate);
}

TMainForm::~TMainForm() = default;

void TMainForm::createMenu()
{
    QMenuBar *bar = menuBar();
    bar->setObjectName(QStringLiteral("MainMenu1"));
    const auto item = [this](QAction *action, const char *name, void (TMainForm::*handler)()) {
        action->setObjectName(QLatin1String(name));
        connect(action, &QAction::triggered, this, GuardedSlot(this, handler));
        return action;
    };
    const auto menu = [bar](const QString &title, const char *name) {
        QMenu *menu = bar->addMenu(title);
        menu->setObjectName(QLatin1String(name));
        menu->menuAction()->setObjectName(QLatin1String(name));
        return menu;
    };

    Programm1 = menu(QStringLiteral("&Program"), "Programm1");
    Profil1 = item(Programm1->addAction(QStringLiteral("&Profil")), "Profil1", &TMainForm::Profil1Click);
    Activity1 = item(Programm1->addAction(QStringLiteral("&Activity\u2026")), "Activity1", &TMainForm::Activity1Click);
    Beenden1 = item(Programm1->addAction(QStringLiteral("&Quit")), "Beenden1", &TMainForm::Beenden1Click);
    Options1 = menu(QStringLiteral("&Options"), "Options1");
    IRC1 = item(Options1->addAction(QStringLiteral("&IRC")), "IRC1", &TMainForm::IRC1Click);
    Connection1 = item(Options1->addAction(QStringLiteral("Co&nnection\u2026")), "Connection1",
                       &TMainForm::Connection1Click);
    Channels1 = item(Options1->addAction(QStringLiteral("C&hannels\u2026")), "Channels1", &TMainForm::Channels1Click);
    Commands1 = item(Options1->addAction(QStringLiteral("&Commands")), "Commands1", &TMainForm::Commands1Click);
    CommandOptions1 = item(Options1->addAction(QStringLiteral("Co&mmand options\u2026")), "CommandOptions1",
                           &TMainForm::CommandOptions1Click);
    Owners1 = item(Options1->addAction(QStringLiteral("O&wners\u2026")), "Owners1", &TMainForm::Owners1Click);
    // An entry of the bar itself: choosing it opens the about box.
    About1 = item(bar->addAction(QStringLiteral("&About")), "About1", &TMainForm::About1Click);

    Options1->menuAction()->setEnabled(false);
}

void TMainForm::createPanel()
{
    auto *client = new QWidget(this);
    client->setObjectName(QStringLiteral("ClientArea"));
    setCentralWidget(client);

    Panel1 = new QFrame(client);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Panel1->setGeometry(Panel1Rect);

    OnlineButton = bigButton("OnlineButton", QStringLiteral("Online"), OnlineRect, Panel1);
    OfflineButton = bigButton("OfflineButton", QStringLiteral("Offline"), OfflineRect, Panel1);
    setTabOrder(OnlineButton, OfflineButton);
    connect(OnlineButton, &QPushButton::clicked, this, GuardedSlot(this, &TMainForm::OnlineButtonClick));
    connect(OfflineButton, &QPushButton::clicked, this, GuardedSlot(this, &TMainForm::OfflineButtonClick));
}

void TMainForm::createStatusBar()
{
    StatusBar = new QStatusBar(this);
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    StatusBar->setSizeGripEnabled(false);
    StatusBar->setFixedHeight(StatusBarHeight);
    for (int panel = 0; panel < 2; ++panel) {
        m_panels[panel] = new QLabel(StatusBar);
        m_panels[panel]->setObjectName(QStringLiteral("StatusPanel%1").arg(panel));
        m_panels[panel]->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    }
    m_panels[0]->setFixedWidth(StatusPanel0Width);
    // Permanent widgets are not covered by the bar's temporary messages. Panel 1 has the stretch
    // factor, so it takes the width panel 0 leaves.
    StatusBar->addPermanentWidget(m_panels[0]);
    StatusBar->addPermanentWidget(m_panels[1], 1);
    setStatusBar(StatusBar);
}

void TMainForm::setStatusText(int panel, const QString &text)
{
    QLabel *label = m_panels[panel];
    // Panel 0 keeps its width; a longer text ("Status: Reconnecting in 300 s")
    // is set a little tighter so it stays whole instead of losing its end.
    if (panel == 0) {
        QFont font = label->font();
        // Back to normal spacing first, or the text would be measured with the squeeze left over
        // from an earlier one.
        font.setLetterSpacing(QFont::PercentageSpacing, 100);
        const int room = label->contentsRect().width() - 2 * label->margin();
        const int wide = QFontMetrics(font).horizontalAdvance(text);
        // With 134 pixels of room and a text 150 wide, the spacing becomes 100 * 134 / 150 - 1,
        // about 88.3 percent; the 1 taken off leaves a little slack for rounding. Below 85 percent
        // it is not squeezed further, so a text of 170 pixels gets 85 and is still too wide. The
        // test for wide > 0 keeps an empty text out of the division.
        if (wide > room && wide > 0)
            font.setLetterSpacing(QFont::PercentageSpacing, qMax(85.0, 100.0 * room / wide - 1));
        label->setFont(font);
    }
    label->setText(text);
}

void TMainForm::ShowProfile(const QByteArray &name)
{
    setStatusText(1, QStringLiteral("Profile: ") + TextOf(name));
}

void TMainForm::ProfilesClosed()
{
    // Looks at the status text only: a profile is current once it shows one,
    // whatever the session is doing.
    const bool current = m_panels[1]->text() != NoProfile;
    Options1->menuAction()->setEnabled(current);
    // The flag goes to the session, not to the button: OnlineButton follows when
    // SessionViewChanged() next reads onlineEnabled().
    m_session.setOnlineEnabled(current);
}

void TMainForm::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // Shows that come from the window system, such as restoring a minimised window, must not emit
    // Shown again.
    if (!event->spontaneous())
        Guarded(this, &TMainForm::FormShow);
}

void TMainForm::closeEvent(QCloseEvent *event)
{
    // Offline first; when it fails the window stays open (the failed send has
    // closed the connection, so the next close goes through).
    if (Guarded(this, &TMainForm::FormClose))
        event->accept();
    else
        event->ignore();
}

// Panel 1 must get exactly NoProfile, the text ProfilesClosed() compares with.
void TMainForm::FormCreate()
{
    setStatusText(0, QStringLiteral("Status: Offline"));
    setStatusText(1, NoProfile);
}

void TMainForm::FormShow()
{
    emit Shown();
}

// Takes the same path as the Offline button. An exception from the session makes Guarded() return
// false, and closeEvent() then refuses the close.
void TMainForm::FormClose()
{
    m_session.OfflineButtonClick();
}

void TMainForm::Profil1Click()
{
    emit ProfilesRequested();
}

void TMainForm::Activity1Click()
{
    emit ActivityRequested();
}

void TMainForm::Beenden1Click()
{
    // Goes through closeEvent(), so Quit also takes the session offline first and can be refused
    // like the window's own close button.
    close();
}

void TMainForm::IRC1Click()
{
    emit IRCOptionsRequested();
}

void TMainForm::Connection1Click()
{
    emit ConnectionRequested();
}

void TMainForm::Channels1Click()
{
    emit ChannelsRequested();
}

void TMainForm::Owners1Click()
{
    emit OwnersRequested();
}

void TMainForm::Commands1Click()
{
    emit CommandsRequested();
}

void TMainForm::CommandOptions1Click()
{
    emit CommandOptionsRequested();
}

void TMainForm::About1Click()
{
    emit AboutRequested();
}

void TMainForm::OnlineButtonClick()
{
    m_session.OnlineButtonClick();
}

void TMainForm::OfflineButtonClick()
{
    m_session.OfflineButtonClick();
}

// The signal brings no details, so status, both buttons and the tooltip are all read again from
// the session.
void TMainForm::SessionViewChanged()
{
    setStatusText(0, m_session.status());
    OnlineButton->setEnabled(m_session.onlineEnabled());
    OfflineButton->setEnabled(m_session.offlineEnabled());
    ShowStateTip();
}

// Where the user looks to learn more of the connection: the state panel's
// tooltip says where the bot is, whether the login worked and whether
// replies went missing or were held back.
void TMainForm::ShowStateTip()
{
    QStringList lines;
    if (const QByteArrayList channels = m_session.channelsIn(); !channels.isEmpty())
        lines += QStringLiteral("In %1").arg(TextOf(channels.join(", ")));
    if (const QByteArray account = m_session.account(); !account.isEmpty())
        lines += QStringLiteral("Logged in to the account %1").arg(QString::fromUtf8(account));
    if (const qint64 dropped = m_session.droppedLines(); dropped > 0)
        lines += QStringLiteral("Lines dropped because the send queue was full: %1").arg(dropped);
    if (const qint64 repeats = m_session.repeatsHeld(); repeats > 0)
        lines += QStringLiteral("Repeated commands not answered: %1").arg(repeats);
    if (const qint64 ignored = m_session.ignoredHeld(); ignored > 0)
        lines += QStringLiteral("Commands of ignored senders: %1").arg(ignored);
    m_panels[0]->setToolTip(lines.join(u'\n'));
}

void TMainForm::SessionError(const QString &message)
{
    if (m_quietWhenHidden && !isVisible())
        return;
    ShowError(this, message);
}

void TMainForm::ClickOnline()
{
    OnlineButton->click();
}

void TMainForm::ClickOffline()
{
    OfflineButton->click();
}
