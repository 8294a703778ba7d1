// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The profile file, ProfileFile() (storage/ProfileFolder.h): a plain run of 152-byte records.
// Every operation opens, uses and closes the file; failures throw AppError with
// the platform's text.

#include "storage/Profile.h"
#include "storage/ProfileFolder.h"

#include <QByteArrayList>
#include <QString>
#include <functional>
#include <optional>

// The profile file's operations on the current profile, which the owner
// keeps: create and load replace it, save writes it back.
class ProfileStore
{
public:
    explicit ProfileStore(TProfile &current) : m_current(current) {}

    // Makes ProfileDir() when missing; nullopt when there is no profile file,
    // else every record's name in file order.
    std::optional<QByteArrayList> LoadProfileList() const;

    // Writes a fresh record for name (cut to 50 bytes; port 6667, the rest empty)
    // and makes it the current profile. When a record of that name exists,
    // askOverwrite() decides; false leaves everything as it was and returns false.
    bool CreateProfile(const QByteArray &name, const std::function<bool()> &askOverwrite);

    // Found: the record becomes the current profile.
    bool LoadProfile(const QByteArray &name);

    // Removed: the last record moves into its place and the file is cut.
    bool DeleteProfile(const QByteArray &name);

    // Writes the current profile over the first record of its name.
    // Throws AppError when the file or the record is missing.
    void SaveProfile() const;

    const TProfile &current() const { return m_current; }
    TProfile &current() { return m_current; }

private:
    TProfile &m_current;
};
