// SPDX-License-Identifier: GPL-3.0-or-later
#include "run/SignalWatch.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>

#ifdef _WIN32
#include <QMetaObject>

#include <atomic>

#include <windows.h>

namespace {
std::atomic<SignalWatch *> Watching = nullptr;
// Set when the watch ends: the program has done what a stop asks.
HANDLE Ended = nullptr;
// Windows ends the process once the handler of a close or a shutdown
// returns, and gives it 5 s in all; the handler waits for the bot to quit
// within that.
constexpr DWORD EndWaitMs = 4500;

BOOL WINAPI OnConsoleEvent(DWORD event)
{
    // Called on a thread of its own: the stop is queued to the event loop.
    SignalWatch *watch = Watching;
    if (!watch)
        return FALSE;
    const int number = event == CTRL_C_EVENT ? SIGINT : SIGTERM;
    QMetaObject::invokeMethod(watch, [watch, number] { emit watch->stopAsked(number); }, Qt::QueuedConnection);
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
        ::WaitForSingleObject(Ended, EndWaitMs);
    return TRUE;
}
} // namespace

SignalWatch::SignalWatch(QObject *parent) : QObject(parent)
{
    Watching = this;
    Ended = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // A program started in a group of its own, or without a console, begins
    // with Ctrl+C ignored; the bot takes it as a stop.
    ::SetConsoleCtrlHandler(nullptr, FALSE);
    ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

SignalWatch::~SignalWatch()
{
    ::SetEvent(Ended);
    ::SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
    // A handler still waiting holds the event; the process ends with it.
    Watching = nullptr;
}

void SignalWatch::readPipe() {}
#else
#include <fcntl.h>
#include <unistd.h>

namespace {
int Pipe[2] = {-1, -1};

void OnSignal(int number)
{
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    [[maybe_unused]] const ssize_t written = ::write(Pipe[1], &byte, 1);
    errno = saved;
}
} // namespace

SignalWatch::SignalWatch(QObject *parent) : QObject(parent)
{
    if (::pipe2(Pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    m_notifier = new QSocketNotifier(Pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &SignalWatch::readPipe);
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int number : {SIGTERM, SIGINT})
        ::sigaction(number, &action, nullptr);
}

SignalWatch::~SignalWatch()
{
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    for (const int number : {SIGTERM, SIGINT})
        ::sigaction(number, &action, nullptr);
    delete m_notifier;
    for (int &fd : Pipe) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

void SignalWatch::readPipe()
{
    unsigned char byte = 0;
    while (::read(Pipe[0], &byte, 1) == 1)
        emit stopAsked(byte);
}
#endif
