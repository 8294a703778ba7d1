// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QtGlobal>

// Reads the port field of the IRC options dialog as a whole number and keeps
// its lowest 16 bits (so -1 gives 65535 and 70000 gives 4464).
// Accepted: leading spaces, then either an optional "+" or "-" with decimal
// digits in the signed 32-bit range, or, unsigned, a hexadecimal number after
// "$", "x", "X", "0x" or "0X" of at most FFFFFFFF (taken as a 32-bit pattern).
// Nothing may follow the digits. Anything else throws AppError naming the text.
quint16 PortFromText(const QString &text);
