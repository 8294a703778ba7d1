// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The IRCv3 message tags of a received line: "@a=b;c;+vendor.example/d=e "
// before the prefix. Pure functions on the tag section (the bytes between the
// "@" and the space, as IrcMessage::Parse leaves them in `tags`), allocating
// only for a value that holds an escape.
//
// The grammar is the book's: a key is an optional client "+", an optional
// vendor (a host name) and "/", and a name of letters, digits and hyphens; a
// value is any bytes but NUL, CR, LF, ";" and space, with the escapes "\:"
// (;), "\s" (space), "\\", "\r" and "\n", any other escaped byte standing for
// itself and a lone "\" at the end dropped. A tag without "=" or with an
// empty value has the empty value; of a key given twice the last counts. An
// empty tag between two ";" (or after the last) is left out rather than
// costing the whole line, as servers in the wild send them. Everything else
// that breaks the grammar makes the section malformed: the line is dropped,
// never the connection.

#include <QByteArray>
#include <QByteArrayView>

namespace MessageTags {

// The most a tag section may take, its "@" and its closing space included.
constexpr qsizetype MaxSection = 8191;

// The section follows the grammar and fits the bound.
bool IsValid(QByteArrayView tags);

// The unescaped value of the last tag named key (client "+" and vendor
// included); false when there is no such tag.
bool Find(QByteArrayView tags, QByteArrayView key, QByteArray *value = nullptr);

// A value with its escapes resolved.
QByteArray Unescape(QByteArrayView escaped);

} // namespace MessageTags
