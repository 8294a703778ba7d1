// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Cuts a byte stream into lines. An unfinished line waits for the next read,
// so a line split over reads comes out once and whole. Only the CR right before
// the LF is removed; empty lines are skipped. A line that grows past maxLine
// bytes is dropped up to its LF, so a hostile peer cannot make memory grow.

#include <QByteArray>
#include <QByteArrayList>

#include <cstring>
#include <utility>

class LineCutter
{
public:
    static constexpr qsizetype DefaultMaxLine = 64 * 1024;

    explicit LineCutter(qsizetype maxLine = DefaultMaxLine) : m_maxLine(maxLine) {}

    // Appends data and returns the lines it completes, in order.
    QByteArrayList feed(const QByteArray &data);

    // The same, handing each line to onLine(const QByteArray &) as it is cut.
    // A line that lies whole in data is not copied: it refers to data's bytes
    // and is valid only during the call (copy it to keep it). onLine may
    // clear() the cutter.
    template <typename OnLine>
    void feed(const QByteArray &data, OnLine &&onLine);

    void clear();

    // Bytes of the unfinished line kept for the next read.
    qsizetype pending() const { return m_partial.size(); }

private:
    // The line without the CR before its LF; false when it is to be skipped.
    bool trim(qsizetype &length, const char *bytes) const;
    // Keeps the unfinished rest of a read; drops it once it grows past the cap.
    void keep(const char *bytes, qsizetype length);

    qsizetype m_maxLine;
    QByteArray m_partial;
    bool m_discarding = false; // inside a line that grew too long
};

template <typename OnLine>
void LineCutter::feed(const QByteArray &data, OnLine &&onLine)
{
    const char *bytes = data.constData();
    const qsizetype size = data.size();
    qsizetype start = 0;
    while (start < size) {
        const auto *lf = static_cast<const char *>(std::memchr(bytes + start, '\n', size_t(size - start)));
        if (!lf) {
            keep(bytes + start, size - start);
            break;
        }
        const qsizetype end = lf - bytes;
        if (m_discarding) {
            m_discarding = false;
        } else if (m_partial.isEmpty()) {
            qsizetype length = end - start;
            if (trim(length, bytes + start)) {
                const QByteArray line = QByteArray::fromRawData(bytes + start, length);
                onLine(line);
            }
        } else {
            // Taken out first, so that onLine may clear the cutter.
            QByteArray line = std::exchange(m_partial, QByteArray());
            line.append(bytes + start, end - start);
            qsizetype length = line.size();
            if (trim(length, line.constData())) {
                line.truncate(length);
                onLine(std::as_const(line));
            }
        }
        start = end + 1;
    }
}
