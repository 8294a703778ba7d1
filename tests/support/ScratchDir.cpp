// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/ScratchDir.h"

#include <QDir>
#include <QFile>

// Swaps the process-wide current directory for a temporary folder while a ScratchDir lives;
// ProfilePath() follows whatever directory is current when it is called. Nested instances must
// therefore end in reverse order.
ScratchDir::ScratchDir(Profiles profiles) : m_previous(QDir::currentPath())
{
    // The order matters: PROFILES is made only after the switch, or it would land in the old
    // directory. The canonical path is compared because the temporary path may run through a
    // symbolic link.
    m_valid = m_dir.isValid() && QDir::setCurrent(m_dir.path())
              && QDir::currentPath() == QDir(m_dir.path()).canonicalPath()
              && (profiles == NoProfileDir || makeProfileDir());
}

ScratchDir::~ScratchDir()
{
    // Leaves the folder before m_dir removes it.
    QDir::setCurrent(m_previous);
}

bool ScratchDir::makeProfileDir()
{
    return QDir().mkpath(QStringLiteral("PROFILES"));
}

QString ProfilePath(const QString &fileName)
{
    return QDir::currentPath() + QStringLiteral("/PROFILES/") + fileName;
}

bool WriteBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // Writes are buffered, so a full disk may show only at flush().
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size() && file.flush())
        return true;
    qWarning("cannot write %s: %s", qPrintable(path), qPrintable(file.errorString()));
    return false;
}

QByteArray ReadBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    QByteArray bytes = file.readAll();
    if (bytes.isNull())
        bytes = QByteArray(""); // there, but empty
    return bytes;
}
