// SPDX-License-Identifier: GPL-3.0-or-later
#include "bot/InfoBox.h"

namespace {
// The literal is split because a hex escape takes in every hex digit that follows: "\x038" would
// be one character.
const QByteArray Yellow = "\x03" "8";
const QByteArray Grey = "\x03" "15";
} // namespace

QByteArray BoxLineStart()
{
    return QByteArray("\x02\x03" "15,1|");
}

QByteArrayList InfoBox()
{
    const QByteArray start = BoxLineStart();
    // Colour codes take no width, so each row needs 31 visible characters between its borders. A
    // change in a Product text's length needs the padding adjusted.
    const QByteArray rule = start + QByteArray(31, '-') + '|';
    return {
        rule,
        start + Yellow + Product::Name + Grey + QByteArray(23, ' ') + '|',
        start + Product::Version + QByteArray(19, ' ') + '|',
        start + "Written by: " + Yellow + Product::AuthorHandle + Grey + QByteArray(10, ' ') + '|',
        start + "eMail: " + Yellow + Product::AuthorEmail + Grey + '|',
        start + "Homepage: " + Yellow + Product::AuthorHomepage + Grey + QByteArray(3, ' ') + '|',
        rule,
    };
}
