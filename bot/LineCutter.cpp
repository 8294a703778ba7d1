#include "bot/LineCutter.h"

void LineCutter::take(QByteArray line, QByteArrayList &out) const
{
    if (line.endsWith('\r'))
        line.chop(1);
    if (!line.isEmpty() && line.size() <= m_maxLine)
        out += std::move(line);
}

QByteArrayList LineCutter::feed(const QByteArray &data)
{
    QByteArrayList lines;
    qsizetype start = 0;
    while (start < data.size()) {
        const qsizetype lf = data.indexOf('\n', start);
        if (lf < 0) {
            if (!m_discarding) {
                m_partial.append(data.constData() + start, data.size() - start);
                // A CR at the end may be the one before the LF, which is no part of the line.
                const qsizetype length = m_partial.size() - (m_partial.endsWith('\r') ? 1 : 0);
                if (length > m_maxLine) {
                    m_partial.clear();
                    m_partial.squeeze();
                    m_discarding = true;
                }
            }
            break;
        }
        if (m_discarding) {
            m_discarding = false;
        } else if (m_partial.isEmpty()) {
            take(data.mid(start, lf - start), lines);
        } else {
            m_partial.append(data.constData() + start, lf - start);
            take(std::move(m_partial), lines);
            m_partial = QByteArray();
        }
        start = lf + 1;
    }
    return lines;
}

void LineCutter::clear()
{
    m_partial = QByteArray();
    m_discarding = false;
}
