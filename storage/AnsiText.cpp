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

} // namespace

char AnsiLowerByte(char c)
{
    return static_cast<char>(LowerTable[static_cast<unsigned char>(c)]);
}

QByteArray AnsiLower(const QByteArray &text)
{
    QByteArray lower(text.size(), Qt::Uninitialized);
    char *out = lower.data();
    for (qsizetype i = 0; i < text.size(); ++i)
        out[i] = AnsiLowerByte(text[i]);
    return lower;
}

bool AnsiSameText(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (AnsiLowerByte(a[i]) != AnsiLowerByte(b[i]))
            return false;
    }
    return true;
}
