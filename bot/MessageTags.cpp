// SPDX-License-Identifier: GPL-3.0-or-later
#include "bot/MessageTags.h"

#include <array>
#include <cstring>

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
            ++at;
            while (at < end && !(Classes[uchar(*at)] & StopClass))
                ++at;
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
