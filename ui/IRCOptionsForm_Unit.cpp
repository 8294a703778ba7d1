#include "ui/IRCOptionsForm_Unit.h"

TIRCOptionsForm *IRCOptionsForm = nullptr;

TIRCOptionsForm::TIRCOptionsForm(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("IRC Options"));
}
