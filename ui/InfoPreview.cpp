// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/InfoPreview.h"

#include "bot/InfoBox.h"

namespace {

const QByteArray Yellow = "\x03" "8";
const QByteArray YellowTwoDigits = "\x03" "08";
const QByteArray Grey = "\x03" "15";
constexpr qsizetype InnerWidth = 31;

// The preview's own texts, beside those the bot sends.
const QByteArray RightsNotice = "(c) 2001 by ";
const QByteArray RightsHolder = "Valkenaar Systems";
const QByteArray IcqNumber = "20740513";

// A line of the box: the plain text before the highlighted one, the
// highlighted text between its colour switches, spaces up to the right bar.
QByteArray boxLine(const QByteArray &label, const QByteArray &yellow, const QByteArray &value)
{
    const qsizetype pad = qMax<qsizetype>(0, InnerWidth - label.size() - value.size());
    return BoxLineStart() + label + yellow + value + Grey + QByteArray(pad, ' ') + '|';
}

} // namespace

QByteArrayList InfoPreview()
{
    const QByteArrayList box = InfoBox();
    return {
        box.at(0),
        box.at(1),
        box.at(2),
        boxLine("Written by: ", Yellow, Product::AuthorHandle),
        boxLine(RightsNotice, Yellow, RightsHolder),
        boxLine("eMail: ", Yellow, Product::AuthorEmail),
        boxLine("ICQ: ", YellowTwoDigits, IcqNumber),
        boxLine("Homepage: ", Yellow, Product::AuthorHomepage),
        box.at(6),
    };
}
