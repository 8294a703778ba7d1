// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStringList>

class QPlainTextEdit;

// The memo's lines as it displays them: with word wrap on, a paragraph wider
// than the memo gives one line per displayed row, cut where the memo wraps it.
// The empty line after a final line break is not a line, so an empty memo has
// none. The memo must have been laid out at its size (shown once).
QStringList MemoLines(const QPlainTextEdit *memo);

// Adds each line followed by a line break at the end of the memo, as a list
// of lines is added to a memo; reading the memo back gives them again.
void AddMemoLines(QPlainTextEdit *memo, const QStringList &lines);
