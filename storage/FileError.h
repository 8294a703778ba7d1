// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The errors of the storage files: what failed, on which file, and the
// platform's own text for it; and the reading of a whole file that says so.

#include "common/AppError.h"

#include <QByteArray>
#include <QString>

class QFile;

// Throws AppError "Cannot <action> <path>: <reason>." with the path in the
// platform's notation.
[[noreturn]] void ThrowFileError(const QString &action, const QString &path, const QString &reason);

// Opens the file for reading; false when it does not exist. Throws for any
// other failure.
bool OpenForReading(QFile &file);
// The whole of an open file, which is closed after. Throws when the read fails.
QByteArray ReadToEnd(QFile &file);
