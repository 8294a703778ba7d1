// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The bytes of a server that announces UTF8ONLY in its 005 line. The bot's
// text is one byte a character (Latin-1, as the window shows it); such a
// server takes UTF-8 alone, so what goes out is converted, and what comes in
// is read back to Latin-1 for the command match where it can be. Without
// UTF8ONLY none of this runs and the bytes stay as they are.

#include <QByteArray>
#include <QByteArrayList>
#include <QByteArrayView>

namespace Utf8Only {

// The most one line may take on the wire, its CR LF included.
constexpr qsizetype MaxLine = 512;

// Lines (each ended by LF, most by CR LF) converted from Latin-1 to UTF-8,
// each cut to MaxLine bytes where it grew past them, never inside a character.
QByteArray FromLatin1Lines(const QByteArray &lines);

// Text cut into pieces whose UTF-8 form takes at most maxBytes each; a byte
// of 128 or more counts two.
QByteArrayList SplitLatin1(const QByteArray &text, int maxBytes);

// The UTF-8 text as Latin-1 into out, when it is valid UTF-8 and every
// character has a Latin-1 byte; false (out untouched) otherwise.
bool ToLatin1(QByteArrayView text, QByteArray &out);

} // namespace Utf8Only
