// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the storage tests share: a fresh current directory per test, files
// written and read as raw bytes, and profile records laid out by hand (from
// tests/support), and byte literals with NUL bytes inside.

#include "tests/support/ProfileBytes.h"
#include "tests/support/ScratchDir.h"

#include <QByteArray>

// A byte literal with its inner NUL bytes, without the terminating one.
template <size_t N>
inline QByteArray Bytes(const char (&text)[N])
{
    return QByteArray(text, qsizetype(N - 1));
}
