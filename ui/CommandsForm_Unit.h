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

    QLabel *Label1;
    QListWidget *CommandsListBox;
    QLineEdit *CommandsEdit;
    QLabel *Label2;
    QPlainTextEdit *MessageMemo;
    QPushButton *AddButton;
    QPushButton *DeleteButton;
    QPushButton *ApplyButton;
    QPushButton *CancelButton;

    bool m_fillingList = false;   // the dialog itself is changing the list
    bool m_pressSelected = false; // the current mouse press already selected an entry
    Qt::MouseButton m_pressButton = Qt::NoButton;

    CommandStore &m_commands;
};
