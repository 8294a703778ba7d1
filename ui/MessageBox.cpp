#include "ui/MessageBox.h"

#include <QMessageBox>

namespace MessageBox {
namespace {
QList<Answer> queued;
QList<Shown> shown;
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
} // namespace

Answer Show(QWidget *parent, const QString &text, const QString &caption, Icon icon, Buttons buttons)
{
    if (testing) {
        shown.append({text, caption, icon, buttons});
        if (!queued.isEmpty())
            return queued.takeFirst();
        return buttons == Buttons::YesNo ? Answer::No : Answer::Ok;
    }
    QMessageBox box(qtIcon(icon), caption, text,
                    buttons == Buttons::YesNo ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok, parent);
    box.setEscapeButton(static_cast<QAbstractButton *>(nullptr));
    const int pressed = box.exec();
    if (buttons == Buttons::Ok)
        return Answer::Ok;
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
}

} // namespace MessageBox
