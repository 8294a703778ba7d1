// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the kill test's child writes, known to both sides: the command file at
// each version, and the profile operations it repeats.

#include <QByteArray>
#include <QByteArrayList>

namespace KillChild {

// The reply lines of "!version" at version v; their number changes with v so
// that a file cut short cannot pass for another version.
inline QByteArrayList versionLines(int v)
{
    QByteArrayList lines{"v=" + QByteArray::number(v)};
    for (int i = 0; i < (v % 7) * 40; ++i)
        lines.append("filler " + QByteArray::number(v) + " " + QByteArray::number(i) + " " + QByteArray(40, 'f'));
    return lines;
}

// The whole command file at version v: 200 blocks that no rewrite touches,
// then "!version".
inline QByteArray commandContent(int v)
{
    QByteArray content;
    for (int i = 0; i < 200; ++i)
        content += "C!keep" + QByteArray::number(i) + "\r\nMkept line " + QByteArray::number(i) + "\r\n";
    content += "C!version\r\n";
    for (const QByteArray &line : versionLines(v))
        content += "M" + line + "\r\n";
    return content;
}

// The profile operations, repeated in this order: create X, create Y, delete X
// (Y moves into its place), delete Y.
constexpr int ProfileCycle = 4;

} // namespace KillChild
