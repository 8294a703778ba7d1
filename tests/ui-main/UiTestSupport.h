// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Helpers of the window tests: profile file fixtures spelled out byte by byte,
// a scratch current directory, and a driver for modal dialogs.

#include "storage/Profile.h"
#include "ui/MessageBox.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace UiTest {

// One 152-byte record as the profile file holds it: length byte and characters
// of each string at its offset, the port little-endian at 102, zeros elsewhere.
inline QByteArray Record(const QByteArray &name, const QByteArray &server = {}, quint16 port = 6667,
                         const QByteArray &nick = {}, const QByteArray &channel = {})
{
    QByteArray record(152, '\0');
    const auto put = [&record](int offset, const QByteArray &text) {
        record[offset] = char(text.size());
        for (int i = 0; i < text.size(); ++i)
            record[offset + 1 + i] = text[i];
    };
    put(0, name);
    put(51, server);
    record[102] = char(port & 0xFF);
    record[103] = char(port >> 8);
    put(104, nick);
    put(125, channel);
    return record;
}

inline QString ProfilesPath()
{
    return QDir::currentPath() + QStringLiteral("/PROFILES/profiles.dat");
}

inline bool WriteProfiles(const QByteArray &bytes)
{
    QDir().mkpath(QStringLiteral("PROFILES"));
    QFile file(ProfilesPath());
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size()
           && file.flush();
}

inline QByteArray ReadProfiles()
{
    QFile file(ProfilesPath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<no file>");
}

// A fresh temporary current directory for the lifetime of the object.
class ScratchDir
{
public:
    ScratchDir() : m_old(QDir::currentPath()) { QDir::setCurrent(m_dir.path()); }
    ~ScratchDir() { QDir::setCurrent(m_old); }
    bool isValid() const { return m_dir.isValid(); }

private:
    QString m_old;
    QTemporaryDir m_dir;
};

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
