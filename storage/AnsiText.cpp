// SPDX-License-Identifier: GPL-3.0-or-later
#include "storage/AnsiText.h"

#include <array>

namespace {

constexpr std::array<unsigned char, 256> makeLowerTable()
{
    std::array<unsigned char, 256> table{};
    for (int c = 0; c < 256; ++c) {
        const bool capital = (c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7);
        table[c] = static_cast<unsigned char>(capital ? c + 0x20 : c);
    }
    return table;
}

constexpr std::array<unsigned char, 256> LowerTable = makeLowerTable();

// The loops below use this one, not the exported AnsiLowerByte: the library
// is built position-independent, so a call to an exported function is not
// inlined and costs a call per byte.
inline char lowerByte(char c)
{
    return static_cast<char>(LowerTable[static_cast<unsigned char>(c)]);
}

} // namespace

char AnsiLowerByte(char c)
{
    return lowerByte(c);
}

QByteArray AnsiLower(const QByteArray &text)
{
    QByteArray lower(text.size(), Qt::Uninitialized);
    char *out = lower.data();
    const char *in = text.constData();
    for (qsizetype i = 0; i < text.size(); ++i)
        out[i] = lowerByte(in[i]);
    return lower;
}

bool AnsiSameText(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size())
        return false;
    const char *x = a.constData();
    const char *y = b.constData();
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (lowerByte(x[i]) != lowerByte(y[i]))
            return false;
    }
    return true;
}
