// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The frame every dialog of the program shares: a fixed-size window in the
// windows' font that Escape does not close (each dialog is left by its own
// buttons), and FormShow run through the general error report each time the
// program shows it.

#include <QDialog>

class FormDialog : public QDialog
{
    Q_OBJECT
public:
    explicit FormDialog(QWidget *parent = nullptr);

protected:
    // Fills the dialog as it opens. A failure is reported and leaves it open
    // as far as it got.
    virtual void FormShow() {}

    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
};
