// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Finding a window's control by its object name, as the tests do. A dialog
// builds its controls only when first shown or asked (FormDialog), so it is
// asked first: a test may look at a dialog that was never opened.

#include "ui/FormDialog.h"

#include <QString>
#include <QWidget>

template <typename T = QWidget>
T *Control(QWidget *window, const QString &name)
{
    if (auto *dialog = qobject_cast<FormDialog *>(window))
        dialog->ensureBuilt();
    return window->findChild<T *>(name);
}
