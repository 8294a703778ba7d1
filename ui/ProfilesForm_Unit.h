#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

// Creates, loads and deletes profiles. Creating or loading one makes it the
// current Profile and shows it in the main window's status bar; closing the
// dialog unlocks the Options menu and the Online button once one is current.
class TProfilesForm : public QDialog
{
    Q_OBJECT
public:
    explicit TProfilesForm(QWidget *parent = nullptr);

    void done(int result) override;

    QLabel *Label1;
    QListWidget *ProfilesListBox;
    QLineEdit *ProfilesEdit;
    QPushButton *CreateButton;
    QPushButton *LoadButton;
    QPushButton *DeleteButton;
    QPushButton *CancelButton;

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FormShow();
    void FormClose();
    void ProfilesListBoxClick();
    void ProfilesListBoxDblClick();
    void ProfilesEditChange();
    void ProfilesEditKeyPress();
    void CreateButtonClick();
    void LoadButtonClick();
    void DeleteButtonClick();
    void CancelButtonClick();

    void FillList();
    // Runs a handler through the general error report.
    template <typename Handler> void guarded(Handler handler);
};

extern TProfilesForm *ProfilesForm;
