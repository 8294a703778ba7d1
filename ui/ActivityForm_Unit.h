// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The activity window: what the bot did, newest at the bottom, and a line of
// counters above it. Not modal: it stays open beside the main window. It
// follows new lines while the list is scrolled to its end, and stays where
// the user scrolled to otherwise. The search field shows only the lines that
// hold its text; Copy puts the selected lines, or all the lines shown, on the
// clipboard as the log file has them.

#include <QWidget>

class ActivityModel;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QSortFilterProxyModel;

class TActivityForm : public QWidget
{
    Q_OBJECT
public:
    explicit TActivityForm(ActivityModel &model, QWidget *parent = nullptr);

    // Shows the window, or brings it to the front when it is open already.
    void ShowActivity();
    // Builds the controls now if they are not built yet (before the first show).
    void ensureBuilt();
    void setVisible(bool visible) override;

private:
    void buildUi();
    void SearchEditChange();
    void CopyButtonClick();
    void ShowCounters();
    void RowsComing();
    void RowsCame();

    QLabel *CountersLabel = nullptr;
    QLabel *SearchLabel = nullptr;
    QLineEdit *SearchEdit = nullptr;
    QListView *ActivityListView = nullptr;
    QPushButton *CopyButton = nullptr;
    QPushButton *CloseButton = nullptr;

    ActivityModel &m_model;
    QSortFilterProxyModel *m_shown;
    bool m_built = false;
    bool m_following = true; // the list was at its end before the new lines came
    bool m_scrollDue = false; // the scroll to the end waits for the end of the turn
    int m_barAt = 0; // where the scroll bar stood when that turn's first row came
};
