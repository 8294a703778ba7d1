// SPDX-License-Identifier: GPL-3.0-or-later
#include "bot/Utf8Only.h"

namespace Utf8Only {

namespace {
bool HighByte(char c)
{
    // char may be signed, and then a byte such as 0xE9 is negative and would never compare as 0x80
    // or more without the cast.
    return static_cast<unsigned char>(c) >= 0x80;
}

void AppendUtf8(QByteArray &out, char c)
{
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
        out += c;
        return;
    }
    // The top two bits go into the first byte, the low six into the second: 0xE9 becomes C3 A9.
    out += char(0xC0 | (byte >> 6));
    out += char(0x80 | (byte & 0x3F));
}

// One line without its end, converted and cut so that, with end, it fits MaxLine.
void AppendLine(QByteArray &out, QByteArrayView body, QByteArrayView end)
{
    // The line end is set aside first, so a cut line still ends properly: with CR LF 510 bytes
    // remain for the body.
    const qsizetype room = MaxLine - end.size();
    qsizetype used = 0;
    for (const char c : body) {
        const qsizetype size = HighByte(c) ? 2 : 1;
        if (used + size > room)
            break; // a character that does not fit whole is left out whole
        AppendUtf8(out, c);
        used += size;
    }
    out += end;
}
} // namespace

QByteArray FromLatin1Lines(const QByteArray &lines)
{
    bool high = false;
    for (const char c : lines)
        if (HighByte(c)) {
            high = true;
            break;
        }
    if (!high)
        return lines; // plain ASCII is UTF-8 already
    QByteArray out;
    // No character takes more than two bytes, so out need not grow.
    out.reserve(lines.size() * 2);
    qsizetype start = 0;
    while (start < lines.size()) {
        qsizetype lf = lines.indexOf('\n', start);
        const qsizetype next = lf < 0 ? lines.size() : lf + 1;
        qsizetype bodyEnd = lf < 0 ? lines.size() : lf;
        // The CR belongs to the end, not the body; otherwise a cut could lose it.
        if (lf >= 0 && bodyEnd > start && lines[bodyEnd - 1] == '\r')
            --bodyEnd;
        const QByteArrayView all(lines);
        AppendLine(out, all.sliced(start, bodyEnd - start), all.sliced(bodyEnd, next - bodyEnd));
        start = next;
    }
    return out;
}

QByteArrayList SplitLatin1(const QByteArray &text, int maxBytes)
{
    // At least 2, so that a two-byte character fits in an empty piece.
    const int room = qMax(2, maxBytes);
    QByteArrayList pieces;
    qsizetype start = 0;
    int used = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const int size = HighByte(text[i]) ? 2 : 1;
        // With room 3, "aéb" counts 1, 3, then 4: it is cut before b, into "aé" and "b".
        if (used + size > room) {
            pieces += text.mid(start, i - start);
            start = i;
            used = 0;
        }
        used += size;
    }
    // Empty text still gives one piece, an empty one.
    if (start < text.size() || pieces.isEmpty())
        pieces += text.mid(start);
    return pieces;
}

bool ToLatin1(QByteArrayView text, QByteArray &out)
{
    QByteArray latin1;
    latin1.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80) {
            latin1 += char(byte);
            continue;
        }
        // Two bytes, C2 or C3 first: U+0080 to U+00FF. Anything else has no Latin-1 byte.
        if ((byte != 0xC2 && byte != 0xC3) || i + 1 >= text.size())
            return false;
        const auto next = static_cast<unsigned char>(text[i + 1]);
        if ((next & 0xC0) != 0x80)
            return false;
        // The reverse of AppendUtf8: C3 A9 gives 0xE9 again.
        latin1 += char(((byte & 0x1F) << 6) | (next & 0x3F));
        ++i;
    }
    // Assigned only after the whole text has passed, so a failure leaves out alone.
    out = latin1;
    return true;
}

} // namespace Utf8Only
