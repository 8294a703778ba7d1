// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ui/FormDialog.h"

#include <QString>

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
    void buildUi() override;
    void CloseButtonClick();

    QLabel *VersionLabel = nullptr;
    QGroupBox *ContactGroupBox = nullptr;
    QPushButton *CloseButton = nullptr;
    QString m_version; // kept for a box not built yet
};
