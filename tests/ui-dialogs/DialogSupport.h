// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Helpers for the dialog tests: the product's face and the Tab order. The
// scratch current directory, the files as bytes, the profile records and the
// modal dialog driver come from tests/support.

#include "tests/support/ProfileBytes.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/ui/Controls.h"
#include "tests/support/ui/ModalDialog.h"

#include <QList>
#include <QStringList>

class QWidget;

// Loads Tahoma from fonts-wine, as the program does at start-up; false when missing.
bool LoadTahoma();

// The message boxes shown since the last take, each "caption | text", taken.
QStringList TakeBoxTexts();

// The widgets that take focus by Tab, in the order Tab visits them from first.
QList<QWidget *> TabChain(QWidget *first);
