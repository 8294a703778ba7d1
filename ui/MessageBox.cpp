// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/MessageBox.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>

namespace MessageBox {
namespace {
// Shows modal message boxes, or in test mode records them and answers from a queue. Show() picks
// the path by the testing flag, which QueueAnswers() and ResetForTest() set and ShowRealBoxes()
// clears. The state is shared by the whole program, so it carries over from one test to the next
// until reset.
QList<Answer> queued;
QList<Shown> shown;
std::function<void(const Shown &)> showHook;
bool testing = false;

QMessageBox::Icon qtIcon(Icon icon)
{
    switch (icon) {
    case Icon::Information: return QMessageBox::Information;
    case Icon::Question: return QMessageBox::Question;
    case Icon::Error: return QMessageBox::Critical;
    }
    return QMessageBox::NoIcon;
}

Answer recorded(const Shown &box)
{
    shown.append(box);
    if (showHook)
        showHook(box);
    // Looked at only after the hook has run, so an answer the hook queues can serve this very box.
    if (!queued.isEmpty())
        return queued.takeFirst();
    return box.buttons == Buttons::YesNo ? Answer::No : Answer::Ok;
}
} // namespace

Answer Show(QWidget *parent, const QString &text, const QString &caption, Icon icon, Buttons buttons)
{
    if (testing)
        return recorded({text, caption, icon, buttons});

    if (QWidget *modal = QApplication::activeModalWidget())
        parent = modal;
    QPointer<QMessageBox> box = new QMessageBox(
        qtIcon(icon), caption, text,
        buttons == Buttons::YesNo ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok, parent);
    const int pressed = box->exec();
    delete box; // a parent closed meanwhile has taken it along already
    if (buttons == Buttons::Ok)
        return Answer::Ok;
    // However a Yes/No box ends, anything but the Yes button counts as No.
    return pressed == QMessageBox::Yes ? Answer::Yes : Answer::No;
}

void QueueAnswers(const QList<Answer> &answers)
{
    testing = true;
    queued += answers;
}

QList<Shown> TakeShown()
{
    return std::exchange(shown, {});
}

void ResetForTest()
{
    testing = true;
    queued.clear();
    shown.clear();
    showHook = nullptr;
}

void SetShowHook(std::function<void(const Shown &)> hook)
{
    showHook = std::move(hook);
}

void ShowRealBoxes()
{
    // The reset switches test mode on, so the flag must be cleared after it.
    ResetForTest();
    testing = false;
}

} // namespace MessageBox
