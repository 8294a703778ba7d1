#include "ui/CommandsForm_Unit.h"

TCommandsForm *CommandsForm = nullptr;

TCommandsForm::TCommandsForm(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Commands"));
}
