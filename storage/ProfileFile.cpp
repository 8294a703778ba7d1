// SPDX-License-Identifier: GPL-3.0-or-later
#include "storage/ProfileFile.h"

#include "storage/AnsiText.h"
#include "storage/FileError.h"
#include "storage/ProfileRecord.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// The profile file opened for one operation. Every open asks for reading and
// writing, as all users of the file have always done. Writes are unbuffered so
// each record reaches the file in one write, in the order the code gives.
class RecordFile
{
public:
    explicit RecordFile(const QString &path) : m_file(path) {}

    // existingOnly: fail when the file is missing instead of creating it.
    void open(bool existingOnly)
    {
        QIODevice::OpenMode mode = QIODevice::ReadWrite | QIODevice::Unbuffered;
        if (existingOnly)
            mode |= QIODevice::ExistingOnly;
        if (!m_file.open(mode))
            fail(QStringLiteral("open"));
    }

    // Whole records only: bytes after the last one are never read.
    qint64 recordCount() const { return m_file.size() / ProfileRecord::Size; }

    QByteArray readRecord(qint64 index)
    {
        seek(index);
        QByteArray record(ProfileRecord::Size, Qt::Uninitialized);
        const qint64 got = m_file.read(record.data(), record.size());
        if (got < 0)
            fail(QStringLiteral("read"));
        if (got != record.size())
            ThrowFileError(QStringLiteral("read"), m_file.fileName(), QStringLiteral("the file ended inside a record"));
        return record;
    }

    TProfile readProfile(qint64 index)
    {
        const QByteArray record = readRecord(index);
        return DecodeProfileRecord(record.constData());
    }

    void writeRecord(qint64 index, const QByteArray &record)
    {
        seek(index);
        if (m_file.write(record) != record.size())
            fail(QStringLiteral("write"));
    }

    void cutAfter(qint64 records)
    {
        if (!m_file.resize(records * ProfileRecord::Size))
            fail(QStringLiteral("cut"));
    }

    void close()
    {
        m_file.close();
        if (m_file.error() != QFileDevice::NoError)
            fail(QStringLiteral("close"));
    }

    // The index of the first record whose name matches, or -1.
    qint64 find(const QByteArray &name)
    {
        const qint64 count = recordCount();
        for (qint64 i = 0; i < count; ++i) {
            if (AnsiSameText(readProfile(i).Name, name))
                return i;
        }
        return -1;
    }

private:
    void seek(qint64 index)
    {
        if (!m_file.seek(index * ProfileRecord::Size))
            fail(QStringLiteral("seek in"));
    }

    [[noreturn]] void fail(const QString &action) { ThrowFileError(action, m_file.fileName(), m_file.errorString()); }

    QFile m_file;
};

} // namespace

std::optional<QByteArrayList> ProfileStore::LoadProfileList() const
{
    // A directory that cannot be made shows as no file: create then reports the real error.
    // The user's alone: the logs in it hold other people's addresses.
    QDir().mkdir(ProfileDir(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString path = ProfileFile();
    if (!QFileInfo::exists(path))
        return std::nullopt;

    RecordFile file(path);
    file.open(true);
    QByteArrayList names;
    const qint64 count = file.recordCount();
    for (qint64 i = 0; i < count; ++i)
        names.append(file.readProfile(i).Name);
    file.close();
    return names;
}

bool ProfileStore::CreateProfile(const QByteArray &name, const std::function<bool()> &askOverwrite)
{
    CheckProfileName(name);

    RecordFile file(ProfileFile());
    file.open(false);
    qint64 index = file.find(name);
    if (index >= 0) {
        if (!askOverwrite()) {
            file.close();
            return false;
        }
    } else {
        // After the last whole record, over any stray bytes that follow it.
        index = file.recordCount();
    }

    TProfile fresh;
    fresh.Name = name.left(TProfile::NameMax);
    fresh.Port = ProfileRecord::NewPort;
    file.writeRecord(index, EncodeProfileRecord(fresh));
    file.close();
    m_current = fresh;
    return true;
}

bool ProfileStore::LoadProfile(const QByteArray &name)
{
    const QString path = ProfileFile();
    if (!QFileInfo::exists(path))
        return false;

    RecordFile file(path);
    file.open(true);
    const qint64 index = file.find(name);
    if (index < 0) {
        file.close();
        return false;
    }
    const TProfile found = file.readProfile(index);
    file.close();
    m_current = found;
    return true;
}

bool ProfileStore::DeleteProfile(const QByteArray &name)
{
    const QString path = ProfileFile();
    if (!QFileInfo::exists(path))
        return false;

    RecordFile file(path);
    file.open(true);
    const qint64 index = file.find(name);
    if (index < 0) {
        file.close();
        return false;
    }

    const qint64 count = file.recordCount();
    if (count == 1) {
        file.close();
        QFile profiles(path);
        if (!profiles.remove())
            ThrowFileError(QStringLiteral("remove"), path, profiles.errorString());
        return true;
    }

    // The last record moves into the hole before the file is cut: a crash
    // between the two leaves it twice, never lost.
    const qint64 last = count - 1;
    if (index != last)
        file.writeRecord(index, file.readRecord(last));
    file.cutAfter(last);
    file.close();
    return true;
}

void ProfileStore::SaveProfile() const
{
    const QString path = ProfileFile();
    RecordFile file(path);
    file.open(true);
    const qint64 index = file.find(m_current.Name);
    if (index < 0) {
        file.close();
        throw AppError(QStringLiteral("The profile \"%1\" is no longer in %2: its settings were not saved")
                           .arg(PrintableProfileName(m_current.Name), QDir::toNativeSeparators(path)));
    }
    file.writeRecord(index, EncodeProfileRecord(m_current));
    file.close();
}
