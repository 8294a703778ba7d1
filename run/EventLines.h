// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The headless program's account of what happened: one line per event on a
// file descriptor (standard error). Under systemd's journal (JOURNAL_STREAM
// set) each line begins with its sd-daemon priority, "<3>" an error, "<4>" a
// warning, "<6>" information, and the journal keeps the time; elsewhere it
// begins with the time, ISO 8601 in UTC. The texts are the events' own, whose
// network bytes are already escaped, so no line can be forged.

#include "bot/SessionEvent.h"
#include "bot/TimeText.h"

#include <QString>

class EventLines
{
public:
    enum class Stamp { Time, Priority };

    explicit EventLines(int fd, Stamp stamp);
    // Priority when JOURNAL_STREAM is set, else Time.
    static Stamp StampForEnvironment();

    void write(const SessionEvent &event) const;
    // A line of the program's own, now.
    void write(SessionEvent::Severity severity, const QString &text) const;

    // The line as write() puts it, without its line end.
    static QString Line(Stamp stamp, qint64 msecsSinceEpoch, SessionEvent::Severity severity, const QString &text);

private:
    void put(qint64 msecsSinceEpoch, SessionEvent::Severity severity, const QString &text) const;
    static QString Line(const QString &time, Stamp stamp, SessionEvent::Severity severity, const QString &text);

    int m_fd;
    Stamp m_stamp;
    mutable TimeText m_time{TimeText::Zone::Utc}; // the second's text, kept between lines
};
