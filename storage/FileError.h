// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The errors of the storage files: what failed, on which file, and the
// platform's own text for it.

#include "common/AppError.h"

#include <QString>

// Throws AppError "Cannot <action> <path>: <reason>." with the path in the
// platform's notation.
[[noreturn]] void ThrowFileError(const QString &action, const QString &path, const QString &reason);
