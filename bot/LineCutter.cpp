// SPDX-License-Identifier: GPL-3.0-or-later
#include "bot/LineCutter.h"

bool LineCutter::trim(qsizetype &length, const char *bytes) const
{
    if (length > 0 && bytes[length - 1] == '\r')
        --length;
    return length > 0 && length <= m_maxLine;
}

void LineCutter::keep(const char *bytes, qsizetype length)
{
    if (m_discarding)
        return;
    m_partial.append(bytes, length);
    // A CR at the end may be the one before the LF, which is no part of the line.
    const qsizetype lineLength = m_partial.size() - (m_partial.endsWith('\r') ? 1 : 0);
    if (lineLength > m_maxLine) {
        m_partial.clear();
        m_partial.squeeze();
        m_discarding = true;
    }
}

QByteArrayList LineCutter::feed(const QByteArray &data)
{
    QByteArrayList lines;
    feed(data, [&lines](const QByteArray &line) { lines += QByteArray(line.constData(), line.size()); });
    return lines;
}

void LineCutter::clear()
{
    m_partial = QByteArray();
    m_discarding = false;
}
