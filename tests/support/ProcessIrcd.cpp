// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/ProcessIrcd.h"

#include <QFile>

// Runs the start sequence the program servers share: start() checks the folder and prepare() once,
// then repeats startOnce() until an attempt answers or StartAttempts is used up.
ProcessIrcd::ProcessIrcd(const QString &program, const QString &log, const Options &options)
    : m_process(program, log), m_motd(options.motd)
{
}

bool ProcessIrcd::start()
{
    if (!m_process.hasFolder(&m_error) || !prepare())
        return false;
    for (int attempt = 0; attempt < ServerProcess::StartAttempts; ++attempt) {
        if (startOnce())
            return true;
        // A failed attempt may leave a process that runs but did not answer; it has to end before
        // the next launch.
        stop();
    }
    return false;
}

bool ProcessIrcd::launch(const QStringList &arguments, const QByteArray &reply)
{
    // startOnce() must have set m_port and m_name by now, since the probe connects to the one and
    // compares the answer with the other.
    if (m_process.launch(arguments, &m_error)
        && m_process.waitUntilAnswering(QHostAddress::LocalHost, m_port, m_name, &m_error, reply))
        return true;
    const QString log = m_process.logTail();
    if (!log.isEmpty())
        m_error += QStringLiteral("\n") + log;
    return false;
}

QByteArray ProcessIrcd::motdFile(const QString &name)
{
    if (!m_motd)
        return m_process.encodedPath() + "/no-motd";
    ServerProcess::WriteFile(m_process.filePath(name), "Tervalon test server\n");
    return QFile::encodeName(m_process.filePath(name));
}
