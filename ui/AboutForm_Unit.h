// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ui/FormDialog.h"

class QGroupBox;
class QLabel;
class QPushButton;

// The about box: product, version, author and how to reach them.
class TAboutForm : public FormDialog
{
    Q_OBJECT
public:
    explicit TAboutForm(QWidget *parent = nullptr);

    // The version line, written once the main window is shown.
    void SetVersion(const QString &text);

private:
    void CloseButtonClick();

    QLabel *VersionLabel;
    QGroupBox *ContactGroupBox;
    QPushButton *CloseButton;
};
