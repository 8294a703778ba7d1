// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ui/FormDialog.h"

class CommandStore;

class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPlainTextEdit;
class QPushButton;

// Lists, shows, adds, changes and deletes the current profile's commands.
// Every change is written to the command file at once.
class TCommandsForm : public FormDialog
{
    Q_OBJECT
public:
    TCommandsForm(CommandStore &commands, QWidget *parent = nullptr);

    // The list's order: bytes compared after the one-byte lower-casing that
    // command texts match by; texts equal that way in plain byte order.
    static bool CommandLess(const QString &a, const QString &b);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildUi() override;
    void FormShow() override;
    void CommandsListBoxClick();
    void CommandsEditChange();
    void AddButtonClick();
    void ApplyButtonClick();
    void DeleteButtonClick();
    void CancelButtonClick();

    void Refresh();
    void AddListEntry(const QString &text);
    QByteArrayList MemoBytes() const;

    QLabel *Label1 = nullptr;
    QListWidget *CommandsListBox = nullptr;
    QLineEdit *CommandsEdit = nullptr;
    QLabel *Label2 = nullptr;
    QPlainTextEdit *MessageMemo = nullptr;
    QPushButton *AddButton = nullptr;
    QPushButton *DeleteButton = nullptr;
    QPushButton *ApplyButton = nullptr;
    QPushButton *CancelButton = nullptr;

    bool m_fillingList = false;   // the dialog itself is changing the list
    bool m_pressSelected = false; // the current mouse press already selected an entry
    Qt::MouseButton m_pressButton = Qt::NoButton;

    CommandStore &m_commands;
};
