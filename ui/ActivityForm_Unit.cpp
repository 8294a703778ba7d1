// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/ActivityForm_Unit.h"

#include "ui/ActivityModel.h"
#include "ui/FormParts.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QSortFilterProxyModel>
#include <QVBoxLayout>

#include <utility>

// Shows the events of an ActivityModel in a window of its own, through a proxy that filters them
// by the search text. The constructor joins proxy and model at once, while the controls and their
// connections wait for ensureBuilt, which setVisible calls before the first show. From then on the
// proxy's row signals make the list follow new lines: RowsComing notes whether it stands at its
// end, RowsCame queues the scroll. Copying reads the proxy's rows, so lines hidden by the search
// are left out.
TActivityForm::TActivityForm(ActivityModel &model, QWidget *parent)
    : QWidget(parent, Qt::Window), m_model(model), m_shown(new QSortFilterProxyModel(this))
{
    setObjectName(QStringLiteral("ActivityForm"));
    setWindowTitle(QStringLiteral("Activity"));
    // Closing it never ends the program; the main window does that.
    setAttribute(Qt::WA_QuitOnClose, false);
    m_shown->setSourceModel(&m_model);
    m_shown->setFilterCaseSensitivity(Qt::CaseInsensitive);
    setFont(WindowFont());
    resize(640, 360);
}

// The model keeps the events from the start; the window's controls are made
// only when it is first shown, as the dialogs' are.
void TActivityForm::ensureBuilt()
{
    // The flag is set before buildUi runs, so a second call, even one made during the building,
    // returns here.
    if (std::exchange(m_built, true))
        return;
    buildUi();
}

void TActivityForm::setVisible(bool visible)
{
    // show() and showNormal() both pass through here, so the controls exist before the window
    // appears; hiding a window that was never shown builds nothing.
    if (visible)
        ensureBuilt();
    QWidget::setVisible(visible);
}

void TActivityForm::buildUi()
{

    CountersLabel = new QLabel(this);
    CountersLabel->setObjectName(QStringLiteral("CountersLabel"));
    CountersLabel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    CountersLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);

    SearchLabel = new QLabel(QStringLiteral("&Search:"), this);
    SearchLabel->setObjectName(QStringLiteral("SearchLabel"));
    SearchEdit = new QLineEdit(this);
    SearchEdit->setObjectName(QStringLiteral("SearchEdit"));
    SearchEdit->setClearButtonEnabled(true);
    SearchEdit->setPlaceholderText(QStringLiteral("show only the lines that hold this text"));
    SearchLabel->setBuddy(SearchEdit);

    ActivityListView = new QListView(this);
    ActivityListView->setObjectName(QStringLiteral("ActivityListView"));
    ActivityListView->setModel(m_shown);
    ActivityListView->setUniformItemSizes(true);
    ActivityListView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ActivityListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ActivityListView->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);

    CopyButton = Button(this, "CopyButton", QStringLiteral("&Copy"), 0, 0);
    CloseButton = Button(this, "CloseButton", QStringLiteral("Close"), 0, 0);

    auto *search = new QHBoxLayout;
    search->addWidget(SearchLabel);
    search->addWidget(SearchEdit, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(CopyButton);
    buttons->addStretch(1);
    buttons->addWidget(CloseButton);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(6);
    layout->addWidget(CountersLabel);
    layout->addLayout(search);
    layout->addWidget(ActivityListView, 1);
    layout->addLayout(buttons);

    setTabOrder(SearchEdit, ActivityListView);
    setTabOrder(ActivityListView, CopyButton);
    setTabOrder(CopyButton, CloseButton);

    connect(SearchEdit, &QLineEdit::textChanged, this, &TActivityForm::SearchEditChange);
    connect(CopyButton, &QPushButton::clicked, this, &TActivityForm::CopyButtonClick);
    connect(CloseButton, &QPushButton::clicked, this, &QWidget::close);
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &QWidget::close);
    // Ctrl+C in the list copies too, as users expect of a list of lines.
    auto *copy = new QShortcut(QKeySequence::Copy, ActivityListView, nullptr, nullptr, Qt::WidgetShortcut);
    // WidgetShortcut needs the focus on the list itself, so Ctrl+C in the search field still
    // copies the text selected there.
    connect(copy, &QShortcut::activated, this, &TActivityForm::CopyButtonClick);

    connect(&m_model, &ActivityModel::countersChanged, this, &TActivityForm::ShowCounters);
    // The proxy's signals, not the model's: a new line that the filter hides must not move the
    // list. Removals count as well, since dropping the oldest line changes the scroll range too.
    connect(m_shown, &QAbstractItemModel::rowsAboutToBeInserted, this, &TActivityForm::RowsComing);
    connect(m_shown, &QAbstractItemModel::rowsInserted, this, &TActivityForm::RowsCame);
    connect(m_shown, &QAbstractItemModel::rowsAboutToBeRemoved, this, &TActivityForm::RowsComing);
    connect(m_shown, &QAbstractItemModel::rowsRemoved, this, &TActivityForm::RowsCame);
    // Changes made before the connection above reached no label, so the counters are written once
    // by hand.
    ShowCounters();
}

void TActivityForm::ShowActivity()
{
    // Read before show() makes it true. A minimized window still counts as visible, so restoring
    // it keeps the user's scroll position and focus.
    const bool opening = !isVisible();
    if (isMinimized())
        showNormal();
    else
        show();
    raise();
    activateWindow();
    if (opening) {
        ActivityListView->scrollToBottom();
        SearchEdit->setFocus(Qt::OtherFocusReason);
    }
}

void TActivityForm::SearchEditChange()
{
    // Taken as plain text, so "." or "*" match only themselves; an empty field shows every line
    // again.
    m_shown->setFilterFixedString(SearchEdit->text());
    ActivityListView->scrollToBottom();
}

void TActivityForm::CopyButtonClick()
{
    QModelIndexList rows = ActivityListView->selectionModel()->selectedRows();
    // With nothing selected, Copy takes every line that passes the filter.
    if (rows.isEmpty()) {
        for (int row = 0; row < m_shown->rowCount(); ++row)
            rows += m_shown->index(row, 0);
    }
    // The selection need not come in list order: row 7 picked before row 2 must still be copied
    // after it.
    std::sort(rows.begin(), rows.end(), [](const QModelIndex &a, const QModelIndex &b) { return a.row() < b.row(); });
    QStringList lines;
    for (const QModelIndex &row : rows)
        lines += row.data(ActivityModel::LogLineRole).toString();
    // The last line gets its line end too: "a" and "b" become "a\nb\n". With no lines shown, the
    // clipboard gets an empty text.
    QApplication::clipboard()->setText(lines.isEmpty() ? QString() : lines.join(u'\n') + u'\n');
}

void TActivityForm::ShowCounters()
{
    CountersLabel->setText(m_model.countersText());
}

// Whether the list is at its end is looked at before the first row of a turn
// comes; the scroll to the end follows once, when the turn is over.
// A scroll by the user meanwhile stops the following.
void TActivityForm::RowsComing()
{
    const QScrollBar *bar = ActivityListView->verticalScrollBar();
    if (!m_scrollDue) {
        // Also true when all lines fit, as value and maximum are then both 0. Only the first row
        // of a turn is judged: with the bar at 40 of 40, one more line can make it 40 of 41, which
        // would look as if the user had scrolled up.
        m_following = bar->value() >= bar->maximum();
        m_barAt = bar->value();
    } else if (bar->value() != m_barAt) {
        m_following = false;
    }
}

void TActivityForm::RowsCame()
{
    // m_following is tested first, so m_scrollDue is set only when a scroll is really queued. Ten
    // lines in one turn queue one scroll; the other nine return here.
    if (!m_following || std::exchange(m_scrollDue, true))
        return;
    QMetaObject::invokeMethod(this, [this] {
        m_scrollDue = false;
        // Asked again, because RowsComing may have cleared it after this call was queued.
        if (m_following)
            ActivityListView->scrollToBottom();
    }, Qt::QueuedConnection);
}
