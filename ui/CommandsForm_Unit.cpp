// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/CommandsForm_Unit.h"

#include "storage/AnsiText.h"
#include "storage/CommandFile.h"
#include "ui/ErrorReport.h"
#include "ui/FormParts.h"
#include "ui/InfoPreview.h"
#include "ui/MemoLines.h"
#include "ui/MessageBox.h"

#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>

namespace {

// CommandsListBoxClick shows a preview above its stored lines; ApplyButtonClick and
// DeleteButtonClick refuse to touch it.
const QByteArray InfoCommand = "!info";

// An entry of the command list, placed by TCommandsForm::CommandLess.
class CommandItem : public QListWidgetItem
{
public:
    using QListWidgetItem::QListWidgetItem;
    // QListWidget sorts its entries through this operator; a plain item would be placed by Qt's
    // own text comparison instead.
    bool operator<(const QListWidgetItem &other) const override
    {
        return TCommandsForm::CommandLess(text(), other.text());
    }
};

QStringList toStrings(const QByteArrayList &lines)
{
    QStringList result;
    result.reserve(lines.size());
    for (const QByteArray &line : lines)
        result.append(TextOf(line));
    return result;
}

} // namespace

// The store is kept by reference and must outlive the dialog. The commands live there; the list,
// the name field and the memo are only a view that Refresh builds anew.
TCommandsForm::TCommandsForm(CommandStore &commands, QWidget *parent)
    : FormDialog(parent), m_commands(commands)
{
    setObjectName(QStringLiteral("CommandsForm"));
    setWindowTitle(QStringLiteral("Commands"));
    setFixedSize(602, 195);
    setSizeGripEnabled(false);
    move(304, 170);
}

// The controls, made when the dialog is first shown or asked for them.
void TCommandsForm::buildUi()
{
    auto *panel = Place(new QFrame(this), "Panel1", 0, 0, 602, 195);
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);

    Label1 = Label(panel, "Label1", QStringLiteral("Command:"), 8, 8);
    CommandsListBox = Place(new QListWidget(panel), "CommandsListBox", 8, 24, 161, 105);
    CommandsListBox->setSelectionMode(QAbstractItemView::SingleSelection);
    // With sorting on before the entries arrive, addItem puts each one at the place CommandLess
    // gives it.
    CommandsListBox->setSortingEnabled(true);
    // An item view gets its mouse events at the viewport, so a filter on the list itself would
    // miss the presses.
    CommandsListBox->viewport()->installEventFilter(this);
    CommandsEdit = Place(new QLineEdit(panel), "CommandsEdit", 8, 132, 161, 21);

    Label2 = Label(panel, "Label2", QStringLiteral("Message:"), 176, 8);
    MessageMemo = Place(new QPlainTextEdit(panel), "MessageMemo", 176, 24, 337, 129);
    MessageMemo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    MessageMemo->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    MessageMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    MessageMemo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    MessageMemo->setTabChangesFocus(true);

    AddButton = Button(panel, "AddButton", QStringLiteral("Add"), 520, 24);
    DeleteButton = Button(panel, "DeleteButton", QStringLiteral("Delete"), 520, 56);
    ApplyButton = Button(panel, "ApplyButton", QStringLiteral("Apply"), 520, 128);
    CancelButton = Button(panel, "CancelButton", QStringLiteral("Cancel"), 8, 160);
    // The name field starts empty and emits no signal for that, so the first state is set here;
    // CommandsEditChange takes over from then on.
    AddButton->setEnabled(false);
    DeleteButton->setEnabled(false);
    ApplyButton->setEnabled(false);

    setTabOrder(CommandsListBox, MessageMemo);
    setTabOrder(MessageMemo, CancelButton);
    setTabOrder(CancelButton, AddButton);
    setTabOrder(AddButton, DeleteButton);
    setTabOrder(DeleteButton, ApplyButton);
    setTabOrder(ApplyButton, CommandsEdit);

    // An entry is chosen when the selection moves (mouse or keyboard), and
    // again when the selected entry is pressed once more.
    connect(CommandsListBox, &QListWidget::itemSelectionChanged, this, [this] {
        // A press that selects an entry reaches this signal first and itemPressed after it. The
        // flag set here keeps the second handler from loading the same command twice. A press on
        // the entry already selected skips this signal, leaves the flag false, and is loaded by
        // itemPressed.
        m_pressSelected = true;
        if (!m_fillingList && !CommandsListBox->selectedItems().isEmpty())
            Guarded(this, &TCommandsForm::CommandsListBoxClick);
    });
    connect(CommandsListBox, &QListWidget::itemPressed, this, [this](QListWidgetItem *item) {
        if (!m_pressSelected && m_pressButton == Qt::LeftButton && item->isSelected())
            Guarded(this, &TCommandsForm::CommandsListBoxClick);
        m_pressSelected = false;
    });
    connect(CommandsEdit, &QLineEdit::textChanged, this, GuardedSlot(this, &TCommandsForm::CommandsEditChange));
    connect(AddButton, &QPushButton::clicked, this, GuardedSlot(this, &TCommandsForm::AddButtonClick));
    connect(ApplyButton, &QPushButton::clicked, this, GuardedSlot(this, &TCommandsForm::ApplyButtonClick));
    connect(DeleteButton, &QPushButton::clicked, this, GuardedSlot(this, &TCommandsForm::DeleteButtonClick));
    connect(CancelButton, &QPushButton::clicked, this, GuardedSlot(this, &TCommandsForm::CancelButtonClick));
}

bool TCommandsForm::CommandLess(const QString &a, const QString &b)
{
    // Lower-cased as command texts are matched, so entries that name the same
    // command stand together; ties in byte order keep the order total.
    const QByteArray rawA = a.toLatin1();
    const QByteArray rawB = b.toLatin1();
    // "!Help" and "!help" fold to the same bytes, so the raw bytes decide: H is 0x48 and h is
    // 0x68, which puts "!Help" first.
    const int folded = AnsiLower(rawA).compare(AnsiLower(rawB));
    if (folded != 0)
        return folded < 0;
    return rawA < rawB;
}

bool TCommandsForm::eventFilter(QObject *watched, QEvent *event)
{
    // Runs before the list handles the press. The flag has to be reset here because a keyboard
    // selection sets it with no itemPressed to clear it, and the button is noted because
    // itemPressed does not carry it.
    if (watched == CommandsListBox->viewport() && event->type() == QEvent::MouseButtonPress) {
        m_pressSelected = false;
        m_pressButton = static_cast<QMouseEvent *>(event)->button();
    }
    return QDialog::eventFilter(watched, event);
}

void TCommandsForm::FormShow()
{
    Refresh();
    CommandsListBox->setFocus(Qt::OtherFocusReason);
}

void TCommandsForm::Refresh()
{
    // Read first: a file error leaves the dialog as it was.
    const QByteArrayList names = m_commands.LoadCommandList();
    MessageMemo->clear();
    // Not silenced, unlike the list below: emptying the name runs CommandsEditChange, which
    // disables Add, Delete and Apply.
    CommandsEdit->clear();
    const QSignalBlocker quiet(CommandsListBox);
    m_fillingList = true;
    CommandsListBox->clear();
    for (const QByteArray &name : names)
        AddListEntry(TextOf(name));
    // No entry is current: taking the focus must not make the first one
    // current, so the first arrow key chooses the first entry.
    CommandsListBox->setCurrentIndex(QModelIndex());
    m_fillingList = false;
}

void TCommandsForm::AddListEntry(const QString &text)
{
    // The CommandItem type brings the sort order with it; the list widget takes ownership of the
    // entry.
    CommandsListBox->addItem(new CommandItem(text));
}

QByteArrayList TCommandsForm::MemoBytes() const
{
    QByteArrayList result;
    const QStringList lines = MemoLines(MessageMemo);
    for (const QString &line : lines)
        result.append(BytesOf(line));
    return result;
}

void TCommandsForm::CommandsListBoxClick()
{
    const QList<QListWidgetItem *> selected = CommandsListBox->selectedItems();
    if (selected.isEmpty())
        return;
    // The memo is emptied once and then filled in one or two steps: for InfoCommand the preview is
    // added before the stored lines.
    MessageMemo->clear();
    CommandsEdit->setText(selected.first()->text());
    const QByteArray command = BytesOf(CommandsEdit->text());
    if (selected.first()->text().toLatin1() == InfoCommand)
        AddMemoLines(MessageMemo, toStrings(InfoPreview()));
    AddMemoLines(MessageMemo, toStrings(m_commands.ShowCommand(command)));
}

void TCommandsForm::CommandsEditChange()
{
    const bool any = !CommandsEdit->text().isEmpty();
    AddButton->setEnabled(any);
    DeleteButton->setEnabled(any);
    ApplyButton->setEnabled(any);
}

void TCommandsForm::AddButtonClick()
{
    const QString command = CommandsEdit->text();
    // The store comes first: if it throws, the name and the memo keep what was typed and the list
    // gains no entry.
    m_commands.AddCommand(BytesOf(command), MemoBytes());
    MessageMemo->clear();
    {
        const QSignalBlocker quiet(CommandsListBox);
        m_fillingList = true;
        AddListEntry(command);
        m_fillingList = false;
    }
    CommandsEdit->clear();
}

void TCommandsForm::ApplyButtonClick()
{
    const QByteArray command = BytesOf(CommandsEdit->text());
    // This branch returns before Refresh, so the typed name and message stay in the dialog.
    if (command == InfoCommand) {
        MessageBox::Show(this, QStringLiteral("This command should not be edited! ;)"), QStringLiteral("INFORMATION"),
                         MessageBox::Icon::Information);
        return;
    }
    if (!m_commands.ReplaceCommand(command, MemoBytes()))
        MessageBox::Show(this, QStringLiteral("Command not found."), QStringLiteral("ERROR"), MessageBox::Icon::Error);
    // Runs whether or not the command was found, so the list is read anew and the name and the
    // memo are emptied.
    Refresh();
}

void TCommandsForm::DeleteButtonClick()
{
    const QByteArray command = BytesOf(CommandsEdit->text());
    if (command == InfoCommand) {
        MessageBox::Show(this, QStringLiteral("This command should not be deleted! ;)"), QStringLiteral("INFORMATION"),
                         MessageBox::Icon::Information);
        return;
    }
    // The count passed is that of the entries shown, taken before Refresh rebuilds the list.
    if (!m_commands.DeleteCommand(command, CommandsListBox->count()))
        MessageBox::Show(this, QStringLiteral("Command not found."), QStringLiteral("ERROR"), MessageBox::Icon::Error);
    Refresh();
}

// Only closes the dialog: what Add, Apply and Delete handed to the store before is not taken back.
void TCommandsForm::CancelButtonClick()
{
    reject();
}
