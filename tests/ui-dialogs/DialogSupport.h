// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Helpers for the dialog tests: the product's face, a temporary current
// directory, fixture files written byte by byte, and a profile record built
// at its fixed offsets.

#include "storage/Profile.h"

#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <QTemporaryDir>

// Loads Tahoma from fonts-wine, as the program does at start-up; false when missing.
bool LoadTahoma();

// A fresh temporary directory made the current directory, with PROFILES in it;
// the old current directory comes back on destruction.
class TempCurrentDir
{
public:
    TempCurrentDir();
    ~TempCurrentDir();
    bool isValid() const { return m_valid; }
    QString profileDir() const;

private:
    QTemporaryDir m_dir;
    QString m_old;
    bool m_valid = false;
};

// False (with a warning) when the file cannot be written whole.
bool WriteBytes(const QString &path, const QByteArray &bytes);
QByteArray ReadBytes(const QString &path);

Q_DECLARE_METATYPE(TProfile)

// Failure messages of QCOMPARE on profiles.
char *toString(const TProfile &profile);

// One 152-byte profile record: a length byte then the characters for each
// string, zero bytes after them, the port little-endian at offset 102.
QByteArray ProfileRecordBytes(const TProfile &profile);

#include <functional>

class QDialog;
class QWidget;

// What exec() returned when the steps ended with the dialog still open.
constexpr int StillOpen = 2;

// Runs dialog->exec() and, from inside its loop, the steps. A dialog the steps
// leave open is then ended with StillOpen (also when a check inside failed),
// and after timeoutMs in any case, so a test never hangs in the loop.
int RunModal(QDialog *dialog, const std::function<void()> &steps, int timeoutMs = 30000);

// The widgets that take focus by Tab, in the order Tab visits them from first.
QList<QWidget *> TabChain(QWidget *first);
