// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Helpers of the window tests: the profile file written and read whole. The
// scratch current directory, the records and the modal dialog driver come
// from tests/support.

#include "storage/Profile.h"
#include "tests/support/ProfileBytes.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/ui/Controls.h"
#include "tests/support/ui/ModalDialog.h"
#include "ui/MessageBox.h"

#include <QTest>

namespace UiTest {

// The profile file, PROFILES made when missing.
inline bool WriteProfiles(const QByteArray &bytes)
{
    return ScratchDir::makeProfileDir() && WriteBytes(ProfilePath(QStringLiteral("profiles.dat")), bytes);
}

// "<no file>" when there is none, so an empty file and none differ.
inline QByteArray ReadProfiles()
{
    const QByteArray bytes = ReadBytes(ProfilePath(QStringLiteral("profiles.dat")));
    return bytes.isNull() ? QByteArray("<no file>") : bytes;
}

} // namespace UiTest
