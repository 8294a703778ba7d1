// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/FilesHolding.h"

#include <QDirIterator>
#include <QFile>

// Walks the tree and searches each file, read whole, for both forms of the bytes; a file that
// cannot be opened is skipped, and empty bytes match each one that opens.
QStringList FilesHolding(const QString &root, const QByteArray &bytes)
{
    QStringList found;
    QDirIterator files(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray content = file.readAll();
        if (content.contains(bytes) || content.contains(bytes.toBase64()))
            found << file.fileName();
    }
    return found;
}
