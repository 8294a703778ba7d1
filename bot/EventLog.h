// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The profile's log file: one line per SessionEvent, appended to
// EventLogFile() (PROFILES/<name>.log). Past 1 MiB the file becomes .log.1,
// the older ones move up to .log.3 and the oldest goes; a new file starts.
// The file stays open from the first line until the connection's end (or the
// profile or the setting changes): each line is one write() with O_APPEND,
// nothing is held in memory, and an inotify watch on the open file, read
// without waiting before each line, notices a file that was moved or
// deleted, which is then started again at its path (where no watch can be
// had, a stat() of the path per line does). The size is counted as the lines
// go. Files are made readable by the user alone: they hold other people's
// nick!user@host.
//
// Writing never throws and never stops the bot: the first failure on a
// profile comes out of failed() once, the later ones are kept quiet until
// another profile is set. The window and the headless program both write
// through this.

#include "bot/SessionEvent.h"
#include "bot/TimeText.h"

#include <QByteArray>
#include <QObject>
#include <QString>

class EventLog : public QObject
{
    Q_OBJECT
public:
    // A file is turned over when the next line would take it past this.
    static constexpr qint64 RotateBytes = 1 << 20;
    // How many turned-over files are kept (.log.1 to .log.3).
    static constexpr int OldFiles = 3;

    explicit EventLog(QObject *parent = nullptr);
    ~EventLog() override;

    // The system calls made on the file so far, for the tests that hold the
    // per-line work down.
    struct Calls
    {
        qint64 opens = 0;
        qint64 writes = 0;
        qint64 checks = 0; // looks whether the file is still at its path
    };
    Calls calls() const { return m_calls; }

    // The profile whose file the lines go to; an empty name writes nowhere.
    // A change of profile lets its first failure be told again.
    void setProfile(const QByteArray &profileName);
    QByteArray profile() const { return m_profile; }
    // Off: write() does nothing (the profile's "Keep a log file" is unticked).
    void setEnabled(bool enabled);
    bool isEnabled() const { return m_enabled; }

    // Appends the event's line; after the end of a connection or of the
    // attempts the file is closed until the next line.
    void write(const SessionEvent &event);
    // One line of the given time, severity word and text: for a program that
    // has something to log that is not a session event.
    void writeLine(qint64 msecsSinceEpoch, const QString &severity, const QString &text);

    // The line as the file has it, without its line end:
    // "2027-01-02T09:30:00.123+01:00 info joined: Joined #tervalon"; local
    // time with its offset, any control character spelled \xNN.
    static QString LineOf(const SessionEvent &event);
    static QString LineOf(qint64 msecsSinceEpoch, const QString &severity, const QString &text);
    // The same with its time already written.
    static QString LineOf(const QString &time, const QString &severity, const QString &text);
    static QString SeverityName(SessionEvent::Severity severity);

    // Lets go of the open file (the next line opens it again).
    void close();

signals:
    // The log could not be written, in the platform's words; once per profile.
    void failed(const QString &message);

private:
    void append(const QString &line);
    // The open file for a line of the given size: opened, or opened again
    // when the path no longer names it or the line would take it past
    // RotateBytes (then turned over first). Throws AppError.
    void ready(qint64 lineBytes);
    // False when the open file was moved or deleted since the last look.
    bool stillThere();
    void open();
    void closeFile();
    void turnOver(const QByteArray &profileName);

    QByteArray m_profile;
    bool m_enabled = true;
    bool m_failureTold = false;
    int m_fd = -1;
    QString m_path;          // of the open file
    QByteArray m_statPath;   // the same, encoded for the system calls
    quint64 m_device = 0;    // the open file's identity, where stat() looks
    quint64 m_inode = 0;
    qint64 m_size = 0;       // of the open file, counted
    int m_watch = -2;        // the inotify descriptor; -2 not tried yet, -1 none to be had
    int m_watched = -1;      // the open file's watch in it
    TimeText m_time{TimeText::Zone::Local};
    Calls m_calls;
};
