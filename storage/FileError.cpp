// SPDX-License-Identifier: GPL-3.0-or-later
#include "storage/FileError.h"

#include <QDir>

void ThrowFileError(const QString &action, const QString &path, const QString &reason)
{
    // All three texts go in at once, so a "%1" inside path stays as it is.
    throw AppError(QStringLiteral("Cannot %1 %2: %3").arg(action, QDir::toNativeSeparators(path), reason));
}
