// SPDX-License-Identifier: GPL-3.0-or-later
#include "bot/MessageTags.h"

#include <cstring>

namespace MessageTags {

namespace {

bool IsNameByte(char c)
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

bool IsValue(QByteArrayView value)
{
    for (const char c : value)
        if (c == '\0' || c == '\r' || c == '\n' || c == ' ' || c == ';')
            return false;
    return true;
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

bool IsValid(QByteArrayView tags)
{
    if (tags.isEmpty() || tags.size() + 2 > MaxSection)
        return false;
    bool any = false;
    const bool wellFormed = ForEach(tags, [&any](QByteArrayView key, QByteArrayView value) {
        any = true;
        return IsKey(key) && IsValue(value);
    });
    return wellFormed && any;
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
