// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/FormDialog.h"

#include "ui/ErrorReport.h"
#include "ui/FormParts.h"

#include <QKeyEvent>
#include <QShowEvent>

FormDialog::FormDialog(QWidget *parent) : QDialog(parent, FixedWindowFlags(Qt::Dialog))
{
    setFont(WindowFont());
}

void FormDialog::ensureBuilt()
{
    if (m_built)
        return;
    m_built = true;
    buildUi();
}

void FormDialog::setVisible(bool visible)
{
    if (visible)
        ensureBuilt();
    QDialog::setVisible(visible);
}

void FormDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The window system's own shows (restored from a minimised state) fill nothing.
    if (!event->spontaneous())
        Guarded(this, &FormDialog::FormShow);
}

void FormDialog::keyPressEvent(QKeyEvent *event)
{
    // QDialog would reject(): these dialogs close only by their buttons.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
