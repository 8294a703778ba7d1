// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/ProfilesForm_Unit.h"

#include "storage/ProfileFile.h"
#include "ui/ErrorReport.h"
#include "ui/FormParts.h"
#include "ui/MessageBox.h"

#include <QFrame>
#include <QMouseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

TProfilesForm::TProfilesForm(ProfileStore &profiles, QWidget *parent)
    : FormDialog(parent), m_profiles(profiles)
{
    setObjectName(QStringLiteral("ProfilesForm"));
    setWindowTitle(QStringLiteral("Profil"));
    setFixedSize(306, 161);
    move(202, 114);
}

// The controls, made when the dialog is first shown or asked for them.
void TProfilesForm::buildUi()
{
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

    CreateButton = Button(panel, "CreateButton", QStringLiteral("&Create"), 224, 24);
    LoadButton = Button(panel, "LoadButton", QStringLiteral("Load"), 224, 56);
    DeleteButton = Button(panel, "DeleteButton", QStringLiteral("Delete"), 224, 88);
    CancelButton = Button(panel, "CancelButton", QStringLiteral("Cancel"), 224, 128);
    for (QPushButton *button : {CreateButton, LoadButton, DeleteButton})
        button->setEnabled(false); // until a name is typed

    setTabOrder(ProfilesListBox, ProfilesEdit);
    setTabOrder(ProfilesEdit, CreateButton);
    setTabOrder(CreateButton, DeleteButton);
    setTabOrder(DeleteButton, LoadButton);
    setTabOrder(LoadButton, CancelButton);

    // A selection made with the mouse or the keyboard, or a click on the entry already selected.
    connect(ProfilesListBox, &QListWidget::itemSelectionChanged, this,
            GuardedSlot(this, &TProfilesForm::ProfilesListBoxClick));
    connect(ProfilesListBox, &QListWidget::itemClicked, this, GuardedSlot(this, &TProfilesForm::ProfilesListBoxClick));
    connect(ProfilesEdit, &QLineEdit::textChanged, this, GuardedSlot(this, &TProfilesForm::ProfilesEditChange));
    connect(ProfilesEdit, &QLineEdit::returnPressed, this, GuardedSlot(this, &TProfilesForm::ProfilesEditKeyPress));
    connect(CreateButton, &QPushButton::clicked, this, GuardedSlot(this, &TProfilesForm::CreateButtonClick));
    connect(LoadButton, &QPushButton::clicked, this, GuardedSlot(this, &TProfilesForm::LoadButtonClick));
    connect(DeleteButton, &QPushButton::clicked, this, GuardedSlot(this, &TProfilesForm::DeleteButtonClick));
    connect(CancelButton, &QPushButton::clicked, this, GuardedSlot(this, &TProfilesForm::CancelButtonClick));
}

bool TProfilesForm::eventFilter(QObject *watched, QEvent *event)
{
    // Anywhere in the list, after the list has taken the click (and so filled the name field).
    if (watched == ProfilesListBox->viewport() && event->type() == QEvent::MouseButtonDblClick
        && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        QMetaObject::invokeMethod(
            this, GuardedSlot(this, &TProfilesForm::ProfilesListBoxDblClick), Qt::QueuedConnection);
    }
    return QDialog::eventFilter(watched, event);
}

void TProfilesForm::FormShow()
{
    FillList();
}

void TProfilesForm::ProfilesListBoxClick()
{
    // Losing the selection also leads here; the name in the field then stays as it is.
    const QList<QListWidgetItem *> selected = ProfilesListBox->selectedItems();
    if (!selected.isEmpty())
        ProfilesEdit->setText(selected.first()->text());
}

void TProfilesForm::ProfilesListBoxDblClick()
{
    // Uses the name in the field, not the entry under the mouse, so a double click on blank space
    // loads whatever name is there.
    LoadButtonClick();
}

void TProfilesForm::ProfilesEditChange()
{
    // Only emptiness counts here: a single space enables the buttons too. CheckProfileName judges
    // the name itself, and only on creation.
    const bool named = !ProfilesEdit->text().isEmpty();
    CreateButton->setEnabled(named);
    LoadButton->setEnabled(named);
    DeleteButton->setEnabled(named);
}

void TProfilesForm::ProfilesEditKeyPress()
{
    // Enter calls the handler directly, so the disabled Create button does not stop an empty name;
    // this test does.
    if (!ProfilesEdit->text().isEmpty())
        CreateButtonClick();
}

void TProfilesForm::CreateButtonClick()
{
    const QByteArray name = BytesOf(ProfilesEdit->text());
    // No result is tested, so a name can be refused here only by an exception, which leaves before
    // the store is asked to create anything.
    CheckProfileName(name);
    const auto askOverwrite = [this] {
        return MessageBox::Show(this, QStringLiteral("Profile already exists. Overwrite?"), QStringLiteral("Question"),
                                MessageBox::Icon::Question, MessageBox::Buttons::YesNo)
               == MessageBox::Answer::Yes;
    };
    // On false nothing is emitted and the form stays open with the name still in the field.
    if (!m_profiles.CreateProfile(name, askOverwrite))
        return;
    emit ProfileChosen(m_profiles.current().Name);
    close();
}

void TProfilesForm::LoadButtonClick()
{
    if (!m_profiles.LoadProfile(BytesOf(ProfilesEdit->text()))) {
        MessageBox::Show(this, QStringLiteral("Profile not found."), QStringLiteral("ERROR"), MessageBox::Icon::Error);
        return;
    }
    // Sends the name as the store holds it after loading, not the text that was typed.
    emit ProfileChosen(m_profiles.current().Name);
    close();
}

void TProfilesForm::DeleteButtonClick()
{
    // Kept in a local because the signal needs the name after the deletion.
    const QByteArray name = BytesOf(ProfilesEdit->text());
    if (!m_profiles.DeleteProfile(name)) {
        MessageBox::Show(this, QStringLiteral("Profile does not exists."), QStringLiteral("Error"), MessageBox::Icon::Error);
        return;
    }
    emit ProfileDeleted(name);
    // Refilling also empties the field, which disables the three action buttons again through
    // ProfilesEditChange.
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
    const std::optional<QByteArrayList> names = m_profiles.LoadProfileList();
    // No value differs from an empty list: the first shows a disabled "none", which cannot be
    // picked as a profile name, the second an enabled list without entries.
    if (!names) {
        ProfilesListBox->setEnabled(false);
        ProfilesListBox->addItem(QStringLiteral("none"));
        return;
    }
    // Undoes the disabling by an earlier fill that found no list.
    ProfilesListBox->setEnabled(true);
    for (const QByteArray &name : *names)
        ProfilesListBox->addItem(TextOf(name));
    // No entry current: taking the focus leaves it so, and the first arrow key chooses the first entry.
    ProfilesListBox->setCurrentIndex(QModelIndex());
}
