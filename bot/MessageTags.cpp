// SPDX-License-Identifier: GPL-3.0-or-later
#include "bot/MessageTags.h"

#include <array>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace MessageTags {

namespace {

constexpr bool IsNameByte(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

// A host name, as a vendor is one: name bytes and dots, no empty label.
bool IsVendor(QByteArrayView vendor)
{
    if (vendor.isEmpty() || vendor.startsWith('.') || vendor.endsWith('.'))
        return false;
    for (qsizetype i = 0; i < vendor.size(); ++i) {
        const char c = vendor[i];
        if (c == '.') {
            if (vendor[i - 1] == '.')
                return false;
        } else if (!IsNameByte(c)) {
            return false;
        }
    }
    return true;
}

bool IsKey(QByteArrayView key)
{
    if (key.startsWith('+'))
        key = key.sliced(1);
    const qsizetype slash = key.lastIndexOf('/');
    if (slash >= 0) {
        if (!IsVendor(key.first(slash)))
            return false;
        key = key.sliced(slash + 1);
    }
    if (key.isEmpty())
        return false;
    for (const char c : key)
        if (!IsNameByte(c))
            return false;
    return true;
}

// What a byte may be: a name byte of a key, or a byte that ends a value
// (";") or makes it malformed.
constexpr unsigned char NameClass = 1;
constexpr unsigned char StopClass = 2;
constexpr std::array<unsigned char, 256> Classes = [] {
    std::array<unsigned char, 256> classes{};
    for (int c = 0; c < 256; ++c)
        classes[size_t(c)] = IsNameByte(char(c)) ? NameClass : 0;
    for (const char c : {'\0', '\r', '\n', ' ', ';'})
        classes[uchar(c)] = StopClass;
    return classes;
}();

// The first byte from at on that ends a value (";") or has no place in one
// (NUL, CR, LF, space); end when there is none. Values are most of a
// section's bytes (a server time is 24), so they are read 16 at a time where
// the CPU can, never past the section: its last 16 bytes are read again,
// those before at left out.
const char *ValueEnd(const char *at, const char *section, const char *end)
{
#if defined(__SSE2__)
    const auto stops = [](const char *from) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from));
        const __m128i ends = _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(';')),
                                          _mm_cmpeq_epi8(bytes, _mm_set1_epi8(' ')));
        const __m128i breaks = _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_setzero_si128()),
                                            _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\r')),
                                                         _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n'))));
        return unsigned(_mm_movemask_epi8(_mm_or_si128(ends, breaks)));
    };
    for (; end - at >= 16; at += 16)
        if (const unsigned hits = stops(at))
            return at + std::countr_zero(hits);
    if (at < end && end - section >= 16) {
        const char *const last = end - 16;
        const unsigned hits = stops(last) >> (at - last);
        return hits ? at + std::countr_zero(hits) : end;
    }
#else
    (void)section;
#endif
    while (at < end && !(Classes[uchar(*at)] & StopClass))
        ++at;
    return at;
}

#if defined(__SSE2__)
// A section of up to 64 bytes (a server's time and account take 45) read as
// bit masks, 16 bytes at a time, without a branch per byte: where the ";",
// the "=", the bytes no tag may hold and the name bytes are. A key runs from
// the start or a ";" to the next ";" or "=", and what follows its "=" up to
// the next ";" is its value, "=" included. Unsure when a key holds anything
// but name bytes (a client "+", a vendor): the caller reads it byte by byte.
enum class Verdict { Valid, Malformed, Unsure };

Verdict CheckShort(const char *data, qsizetype size)
{
    const auto in = [](__m128i v, char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); };
    const auto between = [](__m128i v, char low, char high) {
        return _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(char(low - 1))),
                             _mm_cmpgt_epi8(_mm_set1_epi8(char(high + 1)), v));
    };
    quint64 semis = 0, equals = 0, bad = 0, names = 0;
    // The 16 bytes at from, as bits from at on; the first skip of them are
    // read again (the last read of a section that is no multiple of 16).
    const auto take = [&](const char *from, int at, int skip) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from));
        const auto mask = [at, skip](__m128i hits) {
            return quint64(unsigned(_mm_movemask_epi8(hits)) >> skip) << at;
        };
        semis |= mask(in(v, ';'));
        equals |= mask(in(v, '='));
        bad |= mask(_mm_or_si128(_mm_or_si128(in(v, '\0'), in(v, ' ')), _mm_or_si128(in(v, '\r'), in(v, '\n'))));
        const __m128i letters = between(_mm_or_si128(v, _mm_set1_epi8(0x20)), 'a', 'z');
        names |= mask(_mm_or_si128(_mm_or_si128(letters, between(v, '0', '9')), in(v, '-')));
    };
    int at = 0;
    for (; at + 16 <= size; at += 16)
        take(data + at, at, 0);
    if (at < size) {
        const int rest = int(size) - at;
        if (size >= 16) {
            take(data + size - 16, at, 16 - rest);
        } else {
            char bytes[16];
            std::memset(bytes, ';', sizeof bytes);
            std::memcpy(bytes, data, size_t(size));
            take(bytes, 0, 0);
        }
    }
    if (size < 64)
        semis |= ~quint64(0) << size; // past the end: as if empty tags followed
    const quint64 ends = semis | equals;
    const quint64 starts = (semis << 1) | 1; // where each tag's key begins
    if (bad || (starts & equals))
        return Verdict::Malformed; // a byte no tag may hold, or a value without a key
    // Adding each key's first bit carries through the key's bytes up to the
    // ";" or "=" that ends it: the bits it clears are the keys.
    const quint64 open = ~ends;
    const quint64 keys = open & ~(open + (starts & open));
    if (keys & ~names)
        return Verdict::Unsure;
    return keys ? Verdict::Valid : Verdict::Malformed; // no tag at all
}
#endif

// Calls onTag(key, escapedValue) for each tag in order; stops and says false
// when onTag does.
template <typename OnTag>
bool ForEach(QByteArrayView tags, OnTag &&onTag)
{
    qsizetype at = 0;
    while (at <= tags.size()) {
        qsizetype end = tags.indexOf(';', at);
        if (end < 0)
            end = tags.size();
        const QByteArrayView tag = tags.sliced(at, end - at);
        if (!tag.isEmpty()) {
            const qsizetype equals = tag.indexOf('=');
            const QByteArrayView key = equals < 0 ? tag : tag.first(equals);
            const QByteArrayView value = equals < 0 ? QByteArrayView() : tag.sliced(equals + 1);
            if (!onTag(key, value))
                return false;
        }
        at = end + 1;
    }
    return true;
}

} // namespace

// One pass over the section, as every tagged line is checked. A key of
// plain name bytes (time, account, msgid, batch) is read here; one with a
// client "+", a vendor or any other byte goes to IsKey.
bool IsValid(QByteArrayView tags)
{
    if (tags.isEmpty() || tags.size() + 2 > MaxSection)
        return false;
#if defined(__SSE2__)
    if (tags.size() <= 64) {
        const Verdict verdict = CheckShort(tags.data(), tags.size());
        if (verdict != Verdict::Unsure)
            return verdict == Verdict::Valid;
    }
#endif
    const char *at = tags.data();
    const char *const end = at + tags.size();
    bool any = false;
    while (at < end) {
        const char *const key = at;
        while (at < end && (Classes[uchar(*at)] & NameClass))
            ++at;
        if (at < end && *at != '=' && *at != ';') {
            while (at < end && *at != '=' && *at != ';')
                ++at;
            if (!IsKey(QByteArrayView(key, at)))
                return false;
        } else if (at == key) {
            if (at < end && *at == '=')
                return false; // a value without a key
            ++at; // an empty tag, left out
            continue;
        }
        any = true;
        if (at < end && *at == '=') {
            at = ValueEnd(at + 1, tags.data(), end);
            if (at < end && *at != ';')
                return false; // NUL, CR, LF or space in a value
        }
        if (at == end)
            break;
        ++at; // past the ";"
    }
    return any;
}

bool Find(QByteArrayView tags, QByteArrayView key, QByteArray *value)
{
    bool found = false;
    QByteArrayView last;
    ForEach(tags, [&](QByteArrayView name, QByteArrayView escaped) {
        if (name == key) {
            found = true;
            last = escaped;
        }
        return true;
    });
    if (found && value)
        *value = Unescape(last);
    return found;
}

QByteArray Unescape(QByteArrayView escaped)
{
    if (!escaped.contains('\\'))
        return escaped.toByteArray();
    QByteArray value;
    value.reserve(escaped.size());
    for (qsizetype i = 0; i < escaped.size(); ++i) {
        const char c = escaped[i];
        if (c != '\\') {
            value += c;
            continue;
        }
        if (++i == escaped.size())
            break; // a lone "\" at the end stands for nothing
        switch (escaped[i]) {
        case ':': value += ';'; break;
        case 's': value += ' '; break;
        case 'r': value += '\r'; break;
        case 'n': value += '\n'; break;
        default: value += escaped[i]; break; // "\\" and any other byte: itself
        }
    }
    return value;
}

} // namespace MessageTags
