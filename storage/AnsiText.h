// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// One-byte text rules shared by the profile file and the command files.
//
// Names of profiles and commands match without regard to case. The texts are
// single bytes shown as Latin-1 by the windows, so a byte is lower-cased by the
// Latin-1 rule: A-Z and the accented capitals 0xC0-0xDE (but not 0xD7, the
// multiplication sign) map to their small letters; every other byte stays.

#include <QByteArray>

// The byte lower-cased.
char AnsiLowerByte(char c);
// Every byte lower-cased.
QByteArray AnsiLower(const QByteArray &text);
// Equal after lower-casing both sides, compared whole.
bool AnsiSameText(const QByteArray &a, const QByteArray &b);
