#pragma once

// The profile file: PROFILES/profiles.dat, a plain run of 152-byte records.
// Every operation opens, uses and closes the file; failures throw AppError with
// the platform's text. All of them act on the current Profile.

#include "storage/Profile.h"

#include <QByteArrayList>
#include <QString>
#include <functional>
#include <optional>

// The current directory + "/PROFILES/", worked out anew on every call.
QString ProfileDir();
// ProfileDir() + "profiles.dat".
QString ProfileFile();

// Throws AppError when name cannot be a plain file name inside ProfileDir()
// ("/" or "\", "." or "..", a control character; on Windows also : * ? " < > |).
void CheckProfileName(const QByteArray &name);

// Makes ProfileDir() when missing; nullopt when there is no profile file,
// else every record's name in file order.
std::optional<QByteArrayList> LoadProfileList();

// Writes a fresh record for name (cut to 50 bytes; port 6667, the rest empty)
// and makes it the current Profile. When a record of that name exists,
// askOverwrite() decides; false leaves everything as it was and returns false.
bool CreateProfile(const QByteArray &name, const std::function<bool()> &askOverwrite);

// Found: the record becomes the current Profile.
bool LoadProfile(const QByteArray &name);

// Removed: the last record moves into its place and the file is cut.
bool DeleteProfile(const QByteArray &name);

// Writes the current Profile over the first record of its name.
// Throws AppError when the file or the record is missing.
void SaveProfile();
