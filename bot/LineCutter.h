#pragma once

// Cuts a byte stream into lines. An unfinished line waits for the next read,
// so a line split over reads comes out once and whole. Only the CR right before
// the LF is removed; empty lines are skipped. A line that grows past maxLine
// bytes is dropped up to its LF, so a hostile peer cannot make memory grow.

#include <QByteArray>
#include <QByteArrayList>

class LineCutter
{
public:
    static constexpr qsizetype DefaultMaxLine = 64 * 1024;

    explicit LineCutter(qsizetype maxLine = DefaultMaxLine) : m_maxLine(maxLine) {}

    // Appends data and returns the lines it completes, in order.
    QByteArrayList feed(const QByteArray &data);
    void clear();

    // Bytes of the unfinished line kept for the next read.
    qsizetype pending() const { return m_partial.size(); }

private:
    void take(QByteArray line, QByteArrayList &out) const;

    qsizetype m_maxLine;
    QByteArray m_partial;
    bool m_discarding = false; // inside a line that grew too long
};
