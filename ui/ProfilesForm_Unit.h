// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ui/FormDialog.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class ProfileStore;

// Creates, loads and deletes profiles in the profile store. Creating or
// loading one makes it the current profile and says so (ProfileChosen); what
// the window shows of it is the window's business.
class TProfilesForm : public FormDialog
{
    Q_OBJECT
public:
    explicit TProfilesForm(ProfileStore &profiles, QWidget *parent = nullptr);

signals:
    // A profile was created or loaded: it is now the current one.
    void ProfileChosen(const QByteArray &name);
    // A profile was deleted from the profile file.
    void ProfileDeleted(const QByteArray &name);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QLabel *Label1 = nullptr;
    QListWidget *ProfilesListBox = nullptr;
    QLineEdit *ProfilesEdit = nullptr;
    QPushButton *CreateButton = nullptr;
    QPushButton *LoadButton = nullptr;
    QPushButton *DeleteButton = nullptr;
    QPushButton *CancelButton = nullptr;

    void buildUi() override;
    void FormShow() override;
    void ProfilesListBoxClick();
    void ProfilesListBoxDblClick();
    void ProfilesEditChange();
    void ProfilesEditKeyPress();
    void CreateButtonClick();
    void LoadButtonClick();
    void DeleteButtonClick();
    void CancelButtonClick();

    void FillList();

    ProfileStore &m_profiles;
};
