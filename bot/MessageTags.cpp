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
