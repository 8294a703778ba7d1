// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The one way the windows show a message box, so tests can answer boxes and
// see exactly what was shown (caption, text, icon, buttons).

#include <QList>
#include <QString>
#include <functional>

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

// Shows a modal box and returns the button pressed. The box sits above the
// topmost modal window, so a box raised by a socket event while a dialog is
// open is not hidden behind that dialog.
Answer Show(QWidget *parent, const QString &text, const QString &caption, Icon icon, Buttons buttons = Buttons::Ok);

// Tests: while answers are queued, Show() records the box, takes the next
// answer and returns it without showing anything.
void QueueAnswers(const QList<Answer> &answers);
// Every box recorded since the last call, oldest first.
QList<Shown> TakeShown();
// Drops queued answers, recorded boxes and the hook; from now on boxes are
// recorded, not shown (unanswered ones get OK or No).
void ResetForTest();
// Tests: called for every recorded box before its answer is given, while the
// box counts as open; a hook may run the event loop as an open box would.
void SetShowHook(std::function<void(const Shown &)> hook);
// Tests: back to real boxes on screen; drops everything ResetForTest() drops.
void ShowRealBoxes();

} // namespace MessageBox
