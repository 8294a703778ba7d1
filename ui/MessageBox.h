#pragma once

// The one way the windows show a message box, so tests can answer boxes and
// see exactly what was shown (caption, text, icon, buttons).

#include <QList>
#include <QString>

class QWidget;

namespace MessageBox {

enum class Icon { Information, Question, Error };
enum class Buttons { Ok, YesNo };
enum class Answer { Ok, Yes, No };

struct Shown
{
    QString text;
    QString caption;
    Icon icon;
    Buttons buttons;
    friend bool operator==(const Shown &, const Shown &) = default;
};

// Shows a modal box and returns the button pressed.
Answer Show(QWidget *parent, const QString &text, const QString &caption, Icon icon, Buttons buttons = Buttons::Ok);

// Tests: while answers are queued, Show() records the box, takes the next
// answer and returns it without showing anything.
void QueueAnswers(const QList<Answer> &answers);
// Every box recorded since the last call, oldest first.
QList<Shown> TakeShown();
// Drops queued answers and recorded boxes.
void ResetForTest();

} // namespace MessageBox
