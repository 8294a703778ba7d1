// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The frame every dialog of the program shares: a fixed-size window in the
// windows' font that Escape does not close (each dialog is left by its own
// buttons), and FormShow run through the general error report each time the
// program shows it.
//
// A dialog is made as an empty frame and builds its controls only when first
// needed: the constructor sets what the window itself is (name, caption,
// size, place) and buildUi() makes the controls, their tab order and their
// connections. ensureBuilt() runs buildUi() once; the frame calls it before
// the first show, and anything that needs a control earlier (a test looking
// for one by name) calls it first. Most dialogs are never opened in a run, so
// their widgets, fonts and styles are never loaded.

#include <QDialog>

class FormDialog : public QDialog
{
    Q_OBJECT
public:
    explicit FormDialog(QWidget *parent = nullptr);

    // Builds the controls now if they are not built yet.
    void ensureBuilt();
    bool isBuilt() const { return m_built; }

    // Builds the controls before the first show.
    void setVisible(bool visible) override;

protected:
    // Makes the controls; run once, by ensureBuilt(). Not from a constructor.
    virtual void buildUi() {}
    // Fills the dialog as it opens. A failure is reported and leaves it open
    // as far as it got.
    virtual void FormShow() {}

    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    bool m_built = false;
};
