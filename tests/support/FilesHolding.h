// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The files under root (hidden ones and subfolders included) that hold bytes
// in the clear, as they are or base64-encoded: where a secret must never be.
QStringList FilesHolding(const QString &root, const QByteArray &bytes);
