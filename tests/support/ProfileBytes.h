// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Profile records laid out by hand, byte by byte (never by the code under
// test), and profiles as the tests compare them.

#include "storage/Profile.h"

#include <QByteArray>
#include <QMetaType>

// One 152-byte record: Name at 0 (length byte, 50 bytes), Server at 51 (length
// byte, 50), Port at 102 (little-endian 16-bit), Nick at 104 (length byte, 20),
// Channel at 125 (length byte, 25), fill byte at 151. Strings are stored as
// given, cut to their field; their tails and the fill byte are zero.
QByteArray Record(const QByteArray &name, const QByteArray &server = {}, quint16 port = 6667,
                  const QByteArray &nick = {}, const QByteArray &channel = {});
QByteArray Record(const TProfile &profile);

TProfile MakeProfile(const QByteArray &name, const QByteArray &server = {}, quint16 port = 6667,
                     const QByteArray &nick = {}, const QByteArray &channel = {});

Q_DECLARE_METATYPE(TProfile)

// Failure messages of QCOMPARE on profiles.
char *toString(const TProfile &profile);
