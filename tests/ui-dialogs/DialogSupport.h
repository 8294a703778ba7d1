// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Helpers for the dialog tests: the product's face and the Tab order. The
// scratch current directory, the files as bytes and the profile records come
// from tests/support.

#include "tests/support/ProfileBytes.h"
#include "tests/support/ScratchDir.h"

#include <QList>

#include <functional>

class QDialog;
class QWidget;

// Loads Tahoma from fonts-wine, as the program does at start-up; false when missing.
bool LoadTahoma();

// What exec() returned when the steps ended with the dialog still open.
constexpr int StillOpen = 2;

// Runs dialog->exec() and, from inside its loop, the steps. A dialog the steps
// leave open is then ended with StillOpen (also when a check inside failed),
// and after timeoutMs in any case, so a test never hangs in the loop.
int RunModal(QDialog *dialog, const std::function<void()> &steps, int timeoutMs = 30000);

// The widgets that take focus by Tab, in the order Tab visits them from first.
QList<QWidget *> TabChain(QWidget *first);
