#include "ui/ProfilesForm_Unit.h"

#include "storage/Profile.h"
#include "storage/ProfileFile.h"
#include "ui/ErrorReport.h"
#include "ui/MainForm_Unit.h"
#include "ui/MessageBox.h"

#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

TProfilesForm *ProfilesForm = nullptr;

namespace {
const QString NoProfile = QStringLiteral("Profile: [none]");

QString profileStatus(const TProfile &profile)
{
    return QStringLiteral("Profile: ") + TextOf(profile.Name);
}

QPushButton *button(QWidget *parent, const char *name, const QString &text, const QRect &rect, bool enabled)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(QLatin1String(name));
    button->setGeometry(rect);
    button->setAutoDefault(false);
    button->setEnabled(enabled);
    return button;
}
} // namespace

template <typename Handler>
void TProfilesForm::guarded(Handler handler)
{
    Guarded(this, [this, handler] { (this->*handler)(); });
}

TProfilesForm::TProfilesForm(QWidget *parent) : QDialog(parent, FixedWindowFlags(Qt::Dialog))
{
    setObjectName(QStringLiteral("ProfilesForm"));
    setFont(WindowFont());
    setWindowTitle(QStringLiteral("Profil"));
    setFixedSize(306, 161);
    move(202, 114);

    auto *panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    panel->setGeometry(0, 0, 306, 161);

    Label1 = new QLabel(QStringLiteral("Profiles:"), panel);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->move(8, 8);
    Label1->adjustSize();

    ProfilesListBox = new QListWidget(panel);
    ProfilesListBox->setObjectName(QStringLiteral("ProfilesListBox"));
    ProfilesListBox->setGeometry(8, 24, 209, 97);
    ProfilesListBox->setSelectionMode(QAbstractItemView::SingleSelection);
    ProfilesListBox->viewport()->installEventFilter(this);

    ProfilesEdit = new QLineEdit(panel);
    ProfilesEdit->setObjectName(QStringLiteral("ProfilesEdit"));
    ProfilesEdit->setGeometry(8, 128, 209, 21);

    CreateButton = button(panel, "CreateButton", QStringLiteral("&Create"), {224, 24, 75, 25}, false);
    LoadButton = button(panel, "LoadButton", QStringLiteral("Load"), {224, 56, 75, 25}, false);
    DeleteButton = button(panel, "DeleteButton", QStringLiteral("Delete"), {224, 88, 75, 25}, false);
    CancelButton = button(panel, "CancelButton", QStringLiteral("Cancel"), {224, 128, 75, 25}, true);

    setTabOrder(ProfilesListBox, ProfilesEdit);
    setTabOrder(ProfilesEdit, CreateButton);
    setTabOrder(CreateButton, DeleteButton);
    setTabOrder(DeleteButton, LoadButton);
    setTabOrder(LoadButton, CancelButton);

    // A selection made with the mouse or the keyboard, or a click on the entry already selected.
    connect(ProfilesListBox, &QListWidget::itemSelectionChanged, this, [this] { guarded(&TProfilesForm::ProfilesListBoxClick); });
    connect(ProfilesListBox, &QListWidget::itemClicked, this, [this] { guarded(&TProfilesForm::ProfilesListBoxClick); });
    connect(ProfilesEdit, &QLineEdit::textChanged, this, [this] { guarded(&TProfilesForm::ProfilesEditChange); });
    connect(ProfilesEdit, &QLineEdit::returnPressed, this, [this] { guarded(&TProfilesForm::ProfilesEditKeyPress); });
    connect(CreateButton, &QPushButton::clicked, this, [this] { guarded(&TProfilesForm::CreateButtonClick); });
    connect(LoadButton, &QPushButton::clicked, this, [this] { guarded(&TProfilesForm::LoadButtonClick); });
    connect(DeleteButton, &QPushButton::clicked, this, [this] { guarded(&TProfilesForm::DeleteButtonClick); });
    connect(CancelButton, &QPushButton::clicked, this, [this] { guarded(&TProfilesForm::CancelButtonClick); });
}

void TProfilesForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous())
        guarded(&TProfilesForm::FormShow);
}

void TProfilesForm::done(int result)
{
    QDialog::done(result);
    guarded(&TProfilesForm::FormClose);
}

void TProfilesForm::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape)
        return; // no cancel button: Escape closes nothing
    QDialog::keyPressEvent(event);
}

bool TProfilesForm::eventFilter(QObject *watched, QEvent *event)
{
    // Anywhere in the list, after the list has taken the click (and so filled the name field).
    if (watched == ProfilesListBox->viewport() && event->type() == QEvent::MouseButtonDblClick
        && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        QMetaObject::invokeMethod(
            this, [this] { guarded(&TProfilesForm::ProfilesListBoxDblClick); }, Qt::QueuedConnection);
    }
    return QDialog::eventFilter(watched, event);
}

void TProfilesForm::FormShow()
{
    FillList();
}

void TProfilesForm::FormClose()
{
    // Looks at the status text only: a profile is current once it shows one.
    const bool current = MainForm->statusText(1) != NoProfile;
    MainForm->setOptionsEnabled(current);
    MainForm->setOnlineEnabled(current);
}

void TProfilesForm::ProfilesListBoxClick()
{
    const QList<QListWidgetItem *> selected = ProfilesListBox->selectedItems();
    if (!selected.isEmpty())
        ProfilesEdit->setText(selected.first()->text());
}

void TProfilesForm::ProfilesListBoxDblClick()
{
    LoadButtonClick();
}

void TProfilesForm::ProfilesEditChange()
{
    const bool named = !ProfilesEdit->text().isEmpty();
    CreateButton->setEnabled(named);
    LoadButton->setEnabled(named);
    DeleteButton->setEnabled(named);
}

void TProfilesForm::ProfilesEditKeyPress()
{
    if (!ProfilesEdit->text().isEmpty())
        CreateButtonClick();
}

void TProfilesForm::CreateButtonClick()
{
    const QByteArray name = BytesOf(ProfilesEdit->text());
    CheckProfileName(name);
    const auto askOverwrite = [this] {
        return MessageBox::Show(this, QStringLiteral("Profile already exists. Overwrite?"), QStringLiteral("Question"),
                                MessageBox::Icon::Question, MessageBox::Buttons::YesNo)
               == MessageBox::Answer::Yes;
    };
    if (!CreateProfile(name, askOverwrite))
        return;
    MainForm->setStatusText(1, profileStatus(Profile));
    close();
}

void TProfilesForm::LoadButtonClick()
{
    if (!LoadProfile(BytesOf(ProfilesEdit->text()))) {
        MessageBox::Show(this, QStringLiteral("Profile not found."), QStringLiteral("ERROR"), MessageBox::Icon::Error);
        return;
    }
    MainForm->setStatusText(1, profileStatus(Profile));
    close();
}

void TProfilesForm::DeleteButtonClick()
{
    if (!DeleteProfile(BytesOf(ProfilesEdit->text()))) {
        MessageBox::Show(this, QStringLiteral("Profile does not exists."), QStringLiteral("Error"), MessageBox::Icon::Error);
        return;
    }
    FillList();
}

void TProfilesForm::CancelButtonClick()
{
    close();
}

void TProfilesForm::FillList()
{
    ProfilesListBox->clear();
    ProfilesEdit->clear();
    const std::optional<QByteArrayList> names = LoadProfileList();
    if (!names) {
        ProfilesListBox->setEnabled(false);
        ProfilesListBox->addItem(QStringLiteral("none"));
        return;
    }
    ProfilesListBox->setEnabled(true);
    for (const QByteArray &name : *names)
        ProfilesListBox->addItem(TextOf(name));
    // No entry current: taking the focus leaves it so, and the first arrow key chooses the first entry.
    ProfilesListBox->setCurrentIndex(QModelIndex());
}
