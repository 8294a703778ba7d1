#pragma once

#include <QDialog>

// Edits the server, port, nickname and channel of the current profile.
class TIRCOptionsForm : public QDialog
{
    Q_OBJECT
public:
    explicit TIRCOptionsForm(QWidget *parent = nullptr);
};

extern TIRCOptionsForm *IRCOptionsForm;
