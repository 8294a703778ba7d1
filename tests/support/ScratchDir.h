// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The program keeps its files in PROFILES under the current directory. A
// test gets a fresh temporary folder as the current directory for a while,
// so they are its own, and reads and writes them as raw bytes.

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

class ScratchDir
{
public:
    enum Profiles { NoProfileDir, WithProfileDir };

    // The folder becomes the current directory, with PROFILES in it when asked.
    explicit ScratchDir(Profiles profiles = NoProfileDir);
    // The old current directory comes back.
    ~ScratchDir();
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;

    // The folder was made and is the current directory (with PROFILES when asked).
    bool isValid() const { return m_valid; }
    QString path() const { return m_dir.path(); }
    // Makes PROFILES in the current directory.
    static bool makeProfileDir();

private:
    QString m_previous;
    QTemporaryDir m_dir;
    bool m_valid = false;
};

// fileName in PROFILES under the current directory.
QString ProfilePath(const QString &fileName);
// The bytes written whole and flushed; false, with a warning, when not.
bool WriteBytes(const QString &path, const QByteArray &bytes);
// The file's bytes: null when it does not exist, empty but not null when it is empty.
QByteArray ReadBytes(const QString &path);
