// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/PortText.h"

#include "common/AppError.h"

namespace {

// Turns typed text into a 16-bit port number. PortFromText() skips leading spaces, tells signed,
// hexadecimal and plain decimal forms apart by the first characters, and has readDigits() check
// the rest against that form's limit. Text that does not fit ends in refuse(), whose exception
// leaves the caller without a value.
[[noreturn]] void refuse(const QString &text)
{
    throw AppError(QStringLiteral("'%1' is not a valid integer value").arg(text));
}

int digitValue(QChar c, int base)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (base == 16 && u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (base == 16 && u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// The digits from pos to the end, at least one; false past limit or on any other character.
bool readDigits(const QString &text, qsizetype pos, int base, quint64 limit, quint64 &value)
{
    if (pos >= text.size())
        return false;
    value = 0;
    for (; pos < text.size(); ++pos) {
        const int digit = digitValue(text.at(pos), base);
        if (digit < 0)
            return false;
        value = value * base + digit;
        // Checked after each digit, so value stays within 32 bits before the next multiplication
        // and cannot overflow.
        if (value > limit)
            return false;
    }
    return true;
}

} // namespace

quint16 PortFromText(const QString &text)
{
    qsizetype pos = 0;
    while (pos < text.size() && text.at(pos) == u' ')
        ++pos;
    if (pos >= text.size())
        refuse(text);

    const QChar first = text.at(pos);
    quint64 value = 0;
    qint64 number = 0;
    if (first == u'+' || first == u'-') {
        const bool negative = first == u'-';
        // -2147483648 is the one value whose magnitude exceeds INT_MAX.
        if (!readDigits(text, pos + 1, 10, negative ? 2147483648ULL : 2147483647ULL, value))
            refuse(text);
        number = negative ? -qint64(value) : qint64(value);
    } else if (first == u'$' || first == u'x' || first == u'X') {
        if (!readDigits(text, pos + 1, 16, 0xFFFFFFFFULL, value))
            refuse(text);
        // "$1A0B", "x1A0B" and "0x1A0B" all give 6667.
        number = qint64(value);
    } else if (first == u'0' && pos + 1 < text.size() && (text.at(pos + 1) == u'x' || text.at(pos + 1) == u'X')) {
        if (!readDigits(text, pos + 2, 16, 0xFFFFFFFFULL, value))
            refuse(text);
        number = qint64(value);
    } else {
        // A leading zero without an x is plain decimal, so "0123" is 123. A trailing space is
        // refused like any other non-digit.
        if (!readDigits(text, pos, 10, 2147483647ULL, value))
            refuse(text);
        number = qint64(value);
    }
    // Only the low 16 bits are kept: 65616 gives 80, and -1 gives 65535.
    return quint16(quint64(number) & 0xFFFF);
}
