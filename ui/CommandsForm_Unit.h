#pragma once

#include <QDialog>

// Lists, shows, adds, changes and deletes the current profile's commands.
class TCommandsForm : public QDialog
{
    Q_OBJECT
public:
    explicit TCommandsForm(QWidget *parent = nullptr);
};

extern TCommandsForm *CommandsForm;
