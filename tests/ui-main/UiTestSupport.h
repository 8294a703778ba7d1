// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Helpers of the window tests: the profile file written and read whole, and
// a driver for modal dialogs. The scratch current directory and the records
// come from tests/support.

#include "storage/Profile.h"
#include "tests/support/ProfileBytes.h"
#include "tests/support/ScratchDir.h"
#include "ui/MessageBox.h"

#include <QDialog>
#include <QPointer>
#include <QTest>
#include <QTimer>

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

// Runs open() (which shows dialog modally) and, inside the dialog's own loop,
// inside(). When the dialog is still open after the time limit, it is closed
// so the test goes on. True when inside() ran while the dialog was open and
// modal, and the dialog closed before the limit.
template <typename Open, typename Inside>
bool WhileModal(QDialog *dialog, Inside inside, Open open, int limitMs = 10'000)
{
    bool ranInside = false;
    bool timedOut = false;
    // Local timers: nothing fires after this returns, whatever open() did.
    QTimer kick;
    kick.setSingleShot(true);
    QObject::connect(&kick, &QTimer::timeout, dialog, [&] {
        ranInside = dialog->isVisible() && dialog->isModal();
        inside();
    });
    kick.start(0);
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, dialog, [&] {
        timedOut = true;
        dialog->done(QDialog::Rejected);
    });
    watchdog.start(limitMs);
    open();
    return ranInside && !timedOut && !dialog->isVisible();
}

} // namespace UiTest
