// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Helpers shared by the storage tests: a fresh current directory per test,
// files written and read as raw bytes, and profile records laid out by hand
// from the record table (never by the code under test).

#include "storage/Profile.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// Makes a fresh temporary directory the current one; ProfileDir follows it.
class CurrentDirFixture
{
public:
    CurrentDirFixture() : m_previous(QDir::currentPath())
    {
        m_dir = std::make_unique<QTemporaryDir>();
        if (m_dir->isValid())
            QDir::setCurrent(m_dir->path());
    }
    ~CurrentDirFixture() { QDir::setCurrent(m_previous); }
    bool isValid() const { return m_dir->isValid() && QDir::currentPath() == QDir(m_dir->path()).canonicalPath(); }
    QString path() const { return m_dir->path(); }
    // Makes PROFILES in the current directory.
    static bool makeProfileDir() { return QDir().mkpath(QStringLiteral("PROFILES")); }

private:
    QString m_previous;
    std::unique_ptr<QTemporaryDir> m_dir;
};

// A byte literal with its inner NUL bytes, without the terminating one.
template <size_t N>
inline QByteArray Bytes(const char (&text)[N])
{
    return QByteArray(text, qsizetype(N - 1));
}

inline QString profilesPath(const QString &fileName)
{
    return QDir::currentPath() + QStringLiteral("/PROFILES/") + fileName;
}

inline bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// The file's bytes; a null QByteArray when it does not exist.
inline QByteArray readBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    QByteArray bytes = file.readAll();
    if (bytes.isNull())
        bytes = QByteArray(""); // exists but empty
    return bytes;
}

// One 152-byte record from the table: Name at 0 (length byte, 50 bytes),
// Server at 51 (length byte, 50), Port at 102 (little-endian 16-bit), Nick at
// 104 (length byte, 20), Channel at 125 (length byte, 25), fill byte at 151.
// Strings are stored as given, their tails and the fill byte zero.
inline QByteArray Record(const QByteArray &name, const QByteArray &server = {}, quint16 port = 6667,
                         const QByteArray &nick = {}, const QByteArray &channel = {})
{
    QByteArray record(152, '\0');
    const auto put = [&record](int offset, const QByteArray &text) {
        record[offset] = static_cast<char>(text.size());
        for (qsizetype i = 0; i < text.size(); ++i)
            record[offset + 1 + i] = text[i];
    };
    put(0, name);
    put(51, server);
    record[102] = static_cast<char>(port & 0xFF);
    record[103] = static_cast<char>(port >> 8);
    put(104, nick);
    put(125, channel);
    return record;
}

inline TProfile MakeProfile(const QByteArray &name, const QByteArray &server = {}, quint16 port = 6667,
                            const QByteArray &nick = {}, const QByteArray &channel = {})
{
    TProfile profile;
    profile.Name = name;
    profile.Server = server;
    profile.Port = port;
    profile.Nick = nick;
    profile.Channel = channel;
    return profile;
}

namespace QTest {
template <>
inline char *toString(const TProfile &p)
{
    return QTest::toString(QByteArray("{" + p.Name + ", " + p.Server + ", " + QByteArray::number(p.Port) + ", " + p.Nick
                                      + ", " + p.Channel + "}"));
}
} // namespace QTest
