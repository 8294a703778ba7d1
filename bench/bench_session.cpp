// SPDX-License-Identifier: GPL-3.0-or-later
// The benchmark of the live bot: the real Session with the real command file
// responder, against a scripted IRC server on loopback. The bot runs on the
// main thread in Qt's event loop; the server runs in a thread of its own on
// plain blocking sockets, each pinned to its own CPU where the machine has two.
// Every reply is compared byte for byte, so a broken bot cannot post a fast
// figure. Beside it, in the same harness, a plain Qt socket bot (on the same
// thread, in the same event loop) and a plain C bot (on the same CPU). Prints
// one table of medians over the runs, with the ratios to those peers.
//
//   tervalon_bench [--runs N] [--idle-seconds N] [--no-windows] [--no-programs] [--no-reference]
//                  [--only latency|chatter|burst|scale|idle]

#include "BenchProfile.h"
#include "BenchText.h"
#include "Probe.h"
#include "Program.h"
#include "QtSocketBot.h"
#include "ReferenceBot.h"
#include "WireServer.h"

#include "bot/Session.h"
#include "storage/CommandFile.h"
#include "storage/Profile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <csignal>

#include <unistd.h>

namespace {

// The bot's profile and its commands, as the program's owner keeps them.
TProfile Profile;
CommandStore Commands{Profile};

using Bench::Channel;
using Bench::Nick;
using Bench::ProfileName;
using Bench::ReplyOne;
using Bench::ReplyTwo;

const std::string RulesLine = ":alice!alice@users.example PRIVMSG #bench :!rules\r\n";
const std::string GreetLines = "M$1: be nice to each other.\r\nMNo flooding, $nick: one line a second.\r\n";
const std::string GreetLine = ":alice!alice@users.example PRIVMSG #bench :!greet Bob\r\n";
const std::string GreetReply =
    "PRIVMSG #bench :Bob: be nice to each other.\r\nPRIVMSG #bench :No flooding, alice: one line a second.\r\n";
const std::string PlainLine = ":alice!alice@users.example PRIVMSG #bench :!plain Bob\r\n";
const std::string PlainReply =
    "PRIVMSG #bench :$1: be nice to each other.\r\nPRIVMSG #bench :No flooding, $nick: one line a second.\r\n";
const std::string RulesReply =
    std::string("PRIVMSG #bench :") + ReplyOne + "\r\nPRIVMSG #bench :" + ReplyTwo + "\r\n";

struct Options
{
    int runs = 5;
    int requests = 1000;
    int chatter = 100'000;
    int burst = 1000;
    int idleSeconds = 60;
    bool windows = true;
    bool programs = true; // the window program and the headless program beside the session
    bool reference = true;
    std::string only; // one part alone (for profiling): latency, chatter, burst, scale, idle
};

// Figures of one run, by name.
using Figures = std::map<std::string, double>;

double percentile(std::vector<double> samples, double p)
{
    std::sort(samples.begin(), samples.end());
    // Nearest rank.
    size_t rank = size_t(p / 100.0 * double(samples.size()) + 0.999999);
    rank = std::clamp<size_t>(rank, 1, samples.size());
    return samples[rank - 1];
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void sleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Runs fn on the bot's thread and waits for it.
void onBot(const std::function<void()> &fn)
{
    std::exception_ptr failure;
    QMetaObject::invokeMethod(
        qApp,
        [&] {
            try {
                fn();
            } catch (...) {
                failure = std::current_exception();
            }
        },
        Qt::BlockingQueuedConnection);
    if (failure)
        std::rethrow_exception(failure);
}

// Writes the profile's command file as another program would (a new file
// renamed over the old one): count commands, "!rules" the last of them.
void writeCommandFile(int count)
{
    std::string content;
    content.reserve(size_t(count) * 48);
    char block[128];
    for (int i = 1; i < count; ++i) {
        std::snprintf(block, sizeof block, "C!cmd%06d\r\nMfirst reply of command %d\r\nMsecond reply\r\n", i, i);
        content += block;
    }
    content += std::string("C!rules\r\nM") + ReplyOne + "\r\nM" + ReplyTwo + "\r\n";
    // One answer twice, asked with a word ("!greet Bob", "!plain Bob"):
    // with placeholders, and without.
    content += "C!greet\r\n" + GreetLines + "C!plain\r\n" + GreetLines;
    const std::string dir = "PROFILES/";
    const std::string temp = dir + ProfileName + ".new";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(content.data(), std::streamsize(content.size()));
        if (!out)
            throw std::runtime_error("cannot write " + temp);
    }
    if (std::rename(temp.c_str(), (dir + ProfileName + ".mao").c_str()) != 0)
        throw std::runtime_error("cannot rename " + temp + ": " + std::strerror(errno));
    // The responder trusts its index only once the file's last change lies
    // well behind the read (file clocks tick coarsely): let that time pass, so
    // the warm-up reads it once and the measured requests find it cached.
    sleepMs(120);
}

// One block of channel chatter: varied senders and texts, none a stored
// command (a few look like commands of other bots).
std::string chatterBlock(int lines)
{
    static const char *const nicks[] = {"alice", "bob", "carol", "dave", "erin", "frank", "grace", "heidi",
                                        "ivan", "judy", "mallory", "oscar", "peggy", "trent", "victor", "walter"};
    static const char *const texts[] = {
        "anyone tried the new release yet?",
        "lol",
        "I think the build is broken on arm64 again, looking into it now",
        "brb",
        "!seen bob",
        "good morning everyone",
        "that patch looks fine to me, but the test needs a second case",
        "ok",
        "!weather berlin",
        "has anybody got a link to the meeting notes from yesterday",
    };
    std::string block;
    char line[256];
    for (int i = 0; i < lines; ++i) {
        const char *nick = nicks[(i * 7) % 16];
        std::snprintf(line, sizeof line, ":%s!%s@host-%d.users.example PRIVMSG #bench :%s\r\n", nick, nick, i % 97,
                      texts[i % 10]);
        block += line;
    }
    return block;
}

// The same chatter as a modern server sends it: server-time and account
// tags on every line (a third of the senders not logged in, so untagged
// account), to be read within 10 % of the untagged.
std::string taggedChatterBlock(int lines)
{
    const std::string plain = chatterBlock(lines);
    std::string block;
    block.reserve(plain.size() + size_t(lines) * 64);
    char tags[96];
    size_t at = 0;
    for (int i = 0; at < plain.size(); ++i) {
        const size_t end = plain.find('\n', at) + 1;
        std::snprintf(tags, sizeof tags, "@time=2027-01-02T17:%02d:%02d.%03dZ%s%d ", (i / 60000) % 60, (i / 1000) % 60,
                      i % 1000, i % 3 ? ";account=user" : ";msgid=m", i % 97);
        block += tags;
        block.append(plain, at, end - at);
        at = end;
    }
    return block;
}

class Driver
{
public:
    Driver(WireServer &server, const Options &options, int botCpuClock, int botCpu, int botThread)
        : m_server(server), m_options(options), m_botClock(botCpuClock), m_botCpu(botCpu), m_botThread(botThread)
    {
    }

    bool wanted(const std::string &part) const { return m_options.only.empty() || m_options.only == part; }

    // Where the programs are: the bench's own and the real program (its headless part).
    void setPrograms(const std::string &benchDir, const std::string &tervalon, const std::string &workDir)
    {
        m_benchDir = benchDir;
        m_tervalon = tervalon;
        m_workDir = workDir;
    }

    Figures run()
    {
        Figures f;
        writeCommandFile(10);
        goOnline();
        sleepMs(100);
        f["rss idle"] = double(Probe::residentKb());

        warmUp(50);
        if (wanted("latency"))
            latency(m_options.requests, f, "latency");
        if (wanted("chatter")) {
            chatter(f, "chatter", m_botClock);
            f["rss chatter"] = double(Probe::residentKb());
            taggedChatter(f, "", m_botClock, true);
        }
        if (wanted("burst")) {
            burst(f, "burst");
            placeholderReplies(f);
        }
        if (wanted("scale")) {
            for (int commands : {10, 10'000, 100'000}) {
                writeCommandFile(commands);
                warmUp(10);
                latency(m_options.requests, f, "scale " + std::to_string(commands));
            }
        }
        goOffline();
        if (m_options.reference) {
            qtPeer(f, "qt");
            reference(f, "ref", true);
            reference(f, "ref nostat", false);
        }
        if (m_options.programs) {
            windowProgram(f, "window");
            headlessProgram(f, "headless");
            if (m_options.reference)
                qtBotProcess(f, "qt process");
        }
        return f;
    }

    // Online in a quiet channel whose server sends a PING every 20 s (and
    // nothing else): how often the bot's thread wakes, against the server's
    // lines. Waking for anything but a server line is the bot's own doing.
    Figures idle()
    {
        constexpr int PingEveryMs = 20'000;
        Figures f;
        writeCommandFile(10);
        goOnline();
        warmUp(5);
        m_server.expectSilence(200);
        const long wakeUpsBefore = Probe::wakeUps(m_botThread);
        const int64_t start = Probe::nowNs();
        const int64_t end = start + int64_t(m_options.idleSeconds) * 1'000'000'000;
        int pings = 0;
        for (int64_t next = start + int64_t(PingEveryMs) * 1'000'000;; next += int64_t(PingEveryMs) * 1'000'000) {
            const int64_t now = Probe::nowNs();
            if (std::min(next, end) > now)
                sleepMs(int((std::min(next, end) - now) / 1'000'000));
            if (next > end)
                break;
            const std::string token = "idle.bench.server-" + std::to_string(++pings);
            m_server.send("PING :" + token + "\r\n");
            const std::string pong = m_server.readLine();
            if (pong != "PONG " + token && pong != "PONG :" + token)
                throw std::runtime_error("expected the PONG to " + token + ", got: " + pong);
        }
        const double minutes = double(Probe::nowNs() - start) / 60e9;
        const long wakeUps = Probe::wakeUps(m_botThread) - wakeUpsBefore;
        goOffline();
        f["idle wakeups/min"] = double(wakeUps) / minutes;
        f["idle server lines/min"] = double(pings) / minutes;
        f["idle own wakeups/min"] = double(std::max<long>(0, wakeUps - pings)) / minutes;
        return f;
    }

    // The whole program, window shown and online, against an empty window,
    // and the empty window holding a plain and a TLS-capable socket; each a
    // process of its own, in turn, on the same display.
    Figures windows(const std::string &programDir)
    {
        Figures f;
        const std::string port = std::to_string(m_server.port());
        const std::string window = programDir + "/tervalon_bench_window";
        const std::string empty = programDir + "/tervalon_bench_emptywindow";
        f["rss window"] = child(window + " " + port, Child::Bot);
        f["rss empty"] = child(empty, Child::Silent);
        f["rss empty tcp"] = child(empty + " --socket tcp " + port, Child::Socket);
        f["rss empty ssl"] = child(empty + " --socket ssl " + port, Child::Socket);
        return f;
    }

    // The whole program, window shown and online, left alone with a server
    // that says nothing: the wake-ups of all its threads per minute.
    double windowIdle(const std::string &programDir, int seconds)
    {
        std::string report;
        child(programDir + "/tervalon_bench_window " + std::to_string(m_server.port()) + " "
                  + std::to_string(seconds * 1000),
              Child::Bot, &report);
        const size_t at = report.find("WakeUps ");
        long wakeUps = 0;
        if (at == std::string::npos || std::sscanf(report.c_str() + at, "WakeUps %ld", &wakeUps) != 1)
            throw std::runtime_error("the window program did not count its wake-ups: " + report);
        return double(wakeUps) / (seconds / 60.0);
    }

    std::string botErrors()
    {
        std::lock_guard lock(m_errorsMutex);
        return m_errors;
    }

private:
    // The window program, shown and online with the profile loaded through
    // the Profiles dialog, measured as the peers are; its memory once it has
    // settled online. Its log must hold every answer.
    void windowProgram(Figures &f, const std::string &name)
    {
        const std::string folder = m_workDir + "/window-" + std::to_string(++m_programRuns);
        if (!QDir().mkpath(QString::fromStdString(folder)))
            throw std::runtime_error("cannot make " + folder);
        Program program({m_benchDir + "/tervalon_bench_window", "--serve", std::to_string(m_server.port()), folder},
                        folder + "/stderr", m_botCpu < 0 ? -1 : 0);
        m_server.accept();
        m_server.greet(Nick, Channel);
        const std::string memory = program.readLine(Bench::ChildTimeoutMs + Bench::SettleMs);
        f[name + " rss"] = kbIn(memory, "VmRSS");
        f[name + " rss file"] = kbIn(memory, "RssFile");
        programParts(f, name, program);
        m_server.close();
        if (const int status = program.wait(WireServer::TimeoutMs); status != 0)
            throw std::runtime_error("the window program ended with status " + std::to_string(status));
        expectAnswers(folder + "/PROFILES/" + ProfileName + ".log", "answered: Answered !rules for ", "the window's log");
    }

    // The headless program (the real one), its events on standard error and
    // in its log file; its memory once it has settled online. Both must hold
    // every answer.
    void headlessProgram(Figures &f, const std::string &name)
    {
        const std::string folder = m_workDir + "/headless";
        for (const char *old : {".log", ".log.1", ".log.2", ".log.3"})
            std::remove((folder + "/PROFILES/" + ProfileName + old).c_str());
        Program program({m_tervalon, "--headless", "--data", folder, "--profile", ProfileName, "--ident-port", "0"},
                        folder + "/stderr", m_botCpu < 0 ? -1 : 0);
        m_server.accept();
        m_server.greet(Nick, Channel);
        warmUp(1);
        sleepMs(Bench::SettleMs);
        f[name + " rss"] = double(program.residentKb());
        f[name + " rss file"] = kbIn(program.memoryLine(), "RssFile");
        programParts(f, name, program);
        program.signal(SIGTERM);
        const std::string rest = m_server.waitForClose();
        if (rest.rfind("QUIT :", 0) != 0)
            throw std::runtime_error("expected the headless program's QUIT, got: " + rest);
        if (const int status = program.wait(WireServer::TimeoutMs); status != 0)
            throw std::runtime_error("the headless program ended with status " + std::to_string(status));
        expectAnswers(folder + "/stderr", "Answered !rules for ", "the headless program's standard error");
        expectAnswers(folder + "/PROFILES/" + ProfileName + ".log", "answered: Answered !rules for ",
                      "the headless program's log");
    }

    // The plain Qt socket bot as a process of its own: the yardstick of the headless program's memory.
    void qtBotProcess(Figures &f, const std::string &name)
    {
        Program program({m_benchDir + "/tervalon_bench_qtbot", std::to_string(m_server.port())}, "/dev/null",
                        m_botCpu < 0 ? -1 : 0);
        m_server.accept();
        m_server.greet(Nick, Channel);
        warmUp(50);
        sleepMs(Bench::SettleMs);
        f[name + " rss"] = double(program.residentKb());
        // Measured as the programs are, so what a process of its own costs shows apart from the program's work.
        programParts(f, name, program);
        m_server.close();
        program.wait(WireServer::TimeoutMs);
    }

    // The bot parts against a program, its CPU time being all its threads'.
    void programParts(Figures &f, const std::string &name, const Program &program)
    {
        m_rulesAsked = 0;
        warmUp(50);
        if (wanted("latency"))
            latency(m_options.requests, f, name + " latency");
        if (wanted("chatter"))
            chatter(f, name + " chatter", [&program] { return program.cpuNs(); });
        if (wanted("burst"))
            burst(f, name + " burst");
    }

    // Every "!rules" asked of the program since programParts began is a line of the file.
    void expectAnswers(const std::string &path, const std::string &text, const std::string &what)
    {
        std::ifstream in(path);
        std::string line;
        long answers = 0;
        while (std::getline(in, line))
            answers += line.find(text) != std::string::npos;
        if (answers < m_rulesAsked)
            throw std::runtime_error(what + " holds " + std::to_string(answers) + " answers of "
                                     + std::to_string(m_rulesAsked) + " (" + path + ")");
    }

    static double kbIn(const std::string &memoryLine, const std::string &field)
    {
        const size_t at = memoryLine.find(field + ' ');
        if (at == std::string::npos)
            throw std::runtime_error("no " + field + " in: " + memoryLine);
        return std::atof(memoryLine.c_str() + at + field.size() + 1);
    }

    void goOnline()
    {
        onBot([this] {
            m_session = new Session(Profile, 0);
            // Measured unpaced, as on a server that exempts the bot from flood
            // limits: the figures are of the bot's own work, not of the pace.
            // The guard is off too: the bench's one user asks the same command
            // far faster than the guard lets anyone (12 a minute, once in 10 s).
            ConnectionSettings unpaced;
            unpaced.PaceOutput = false;
            unpaced.Guard.floodCommands = 0;
            unpaced.Guard.repeatSeconds = 0;
            m_session->setConnectionSettings(unpaced);
            m_session->setReplyLookup([](const QByteArray &text) { return Commands.CommandReply(text); });
            // "!greet" made in the window: placeholders on; the others stored before them.
            m_session->responder().setOptionsLookup([](const QByteArray &command) {
                return command == "!greet" ? NewCommandOptions() : CommandOptions();
            });
            // As the program wires it.
            Commands.WatchForChanges();
            m_session->setReadHook([] { Commands.CheckForChanges(); });
            QObject::connect(m_session, &Session::errorOccurred, m_session, [this](const QString &message) {
                std::lock_guard lock(m_errorsMutex);
                m_errors += message.toStdString() + '\n';
            });
            m_session->OnlineButtonClick();
        });
        m_server.accept();
        m_server.greet(Nick, Channel);
    }

    void goOffline()
    {
        onBot([this] { m_session->OfflineButtonClick(); });
        const std::string rest = m_server.waitForClose();
        if (rest.rfind("QUIT :", 0) != 0)
            throw std::runtime_error("expected the QUIT line at the end, got: " + rest);
        onBot([this] {
            delete m_session;
            m_session = nullptr;
        });
    }

    // The same parts against the plain Qt socket bot, on the bot's thread in its event loop.
    void qtPeer(Figures &f, const std::string &name)
    {
        QtSocketBot *bot = nullptr;
        onBot([this, &bot] { bot = new QtSocketBot(m_server.port()); });
        peerParts(f, name, m_botClock);
        onBot([bot] { delete bot; });
    }

    // The same parts against the plain reference bot on the bot's CPU.
    void reference(Figures &f, const std::string &name, bool withStat)
    {
        writeCommandFile(10);
        ReferenceBot bot(m_server.port(), withStat ? std::string("PROFILES/") + ProfileName + ".mao" : std::string(),
                         m_botCpu);
        peerParts(f, name, bot.cpuClock());
    }

    // A peer bot that is connecting: greeted, then measured as ours is.
    void peerParts(Figures &f, const std::string &name, int botClock)
    {
        m_server.accept();
        m_server.greet(Nick, Channel);
        warmUp(50);
        if (wanted("latency"))
            latency(m_options.requests, f, name + " latency");
        if (wanted("chatter")) {
            chatter(f, name + " chatter", botClock);
            taggedChatter(f, name + " ", botClock, false);
        }
        if (wanted("burst"))
            burst(f, name + " burst");
        m_server.close();
    }

    void warmUp(int requests)
    {
        for (int i = 0; i < requests; ++i) {
            m_server.send(RulesLine);
            m_server.expect(RulesReply);
        }
        m_rulesAsked += requests;
    }

    // Requests one after another: the time from the request's send to the
    // arrival of the whole reply.
    void latency(int requests, Figures &f, const std::string &name)
    {
        std::vector<double> us;
        us.reserve(size_t(requests));
        for (int i = 0; i < requests; ++i) {
            const int64_t start = Probe::nowNs();
            m_server.send(RulesLine);
            m_server.expect(RulesReply);
            us.push_back(double(Probe::nowNs() - start) / 1000.0);
        }
        m_rulesAsked += requests;
        m_server.expectSilence(20);
        f[name + " p50"] = percentile(us, 50);
        f[name + " p99"] = percentile(us, 99);
        f[name + " max"] = percentile(us, 100);
    }

    // Lines that are no command, then one "!rules": lines per second until its
    // reply has arrived, and the bot thread's CPU time over the same span.
    void chatter(Figures &f, const std::string &name, int botClock)
    {
        chatter(f, name, [botClock] { return Probe::cpuNs(botClock); });
    }

    void chatter(Figures &f, const std::string &name, const std::function<int64_t()> &cpuNow)
    {
        constexpr int BlockLines = 1000;
        const std::string block = chatterBlock(BlockLines);
        const int blocks = m_options.chatter / BlockLines;
        const int lines = blocks * BlockLines + 1;

        const int64_t cpuStart = cpuNow();
        const int64_t start = Probe::nowNs();
        for (int i = 0; i < blocks; ++i)
            m_server.send(block);
        m_server.send(RulesLine);
        ++m_rulesAsked;
        m_server.expect(RulesReply, 60'000);
        const int64_t elapsed = Probe::nowNs() - start;
        const int64_t cpu = cpuNow() - cpuStart;
        m_server.expectSilence(20);

        f[name + " lines/s"] = double(lines) / (double(elapsed) / 1e9);
        f[name + " cpu ms"] = double(cpu) / 1e6;
        f[name + " cpu ns/line"] = double(cpu) / lines;
    }

    // Chatter and requests as a modern server tags them, in the same run as
    // the untagged figures: "<who>tagged chatter ..." and "tagged latency ...".
    // The peers skip the tags unread, so theirs is the price of the bytes alone.
    void taggedChatter(Figures &f, const std::string &who, int botClock, bool withLatency)
    {
        constexpr int BlockLines = 1000;
        const std::string block = taggedChatterBlock(BlockLines);
        const std::string request = "@time=2027-01-02T17:00:00.000Z;account=alice " + RulesLine;
        const int blocks = m_options.chatter / BlockLines;
        const int64_t cpuStart = Probe::cpuNs(botClock);
        const int64_t start = Probe::nowNs();
        for (int i = 0; i < blocks; ++i)
            m_server.send(block);
        m_server.send(request);
        m_server.expect(RulesReply, 60'000);
        const int64_t elapsed = Probe::nowNs() - start;
        const int64_t cpu = Probe::cpuNs(botClock) - cpuStart;
        m_server.expectSilence(20);
        const int lines = blocks * BlockLines + 1;
        f[who + "tagged chatter lines/s"] = double(lines) / (double(elapsed) / 1e9);
        f[who + "tagged chatter cpu ns/line"] = double(cpu) / lines;
        if (!withLatency)
            return;

        std::vector<double> us;
        for (int i = 0; i < m_options.requests; ++i) {
            const int64_t sent = Probe::nowNs();
            m_server.send(request);
            m_server.expect(RulesReply);
            us.push_back(double(Probe::nowNs() - sent) / 1000.0);
        }
        m_server.expectSilence(20);
        f["tagged latency p50"] = percentile(us, 50);
        f["tagged latency p99"] = percentile(us, 99);
    }

    // Requests in one write: the time until every reply has arrived.
    void burst(Figures &f, const std::string &name)
    {
        std::string requests;
        std::string replies;
        for (int i = 0; i < m_options.burst; ++i) {
            requests += RulesLine;
            replies += RulesReply;
        }
        const int64_t start = Probe::nowNs();
        m_server.send(requests);
        m_server.expect(replies);
        m_rulesAsked += m_options.burst;
        f[name + " ms"] = double(Probe::nowNs() - start) / 1e6;
        m_server.expectSilence(20);
    }

    // The reply path with placeholders against the same command asked the
    // same way without them ("!greet Bob", "!plain Bob": a first word looked
    // up, its arguments taken; the one fills its lines), in bursts taken in
    // turn: the bot thread's CPU per reply, the least of three rounds each.
    void placeholderReplies(Figures &f)
    {
        std::string plain, plainReplies, filled, filledReplies;
        for (int i = 0; i < m_options.burst; ++i) {
            plain += PlainLine;
            plainReplies += PlainReply;
            filled += GreetLine;
            filledReplies += GreetReply;
        }
        double plainNs = 1e300;
        double filledNs = 1e300;
        for (int round = 0; round < 3; ++round) {
            int64_t cpu = Probe::cpuNs(m_botClock);
            m_server.send(plain);
            m_server.expect(plainReplies, 60'000);
            plainNs = std::min(plainNs, double(Probe::cpuNs(m_botClock) - cpu) / m_options.burst);
            cpu = Probe::cpuNs(m_botClock);
            m_server.send(filled);
            m_server.expect(filledReplies, 60'000);
            filledNs = std::min(filledNs, double(Probe::cpuNs(m_botClock) - cpu) / m_options.burst);
        }
        m_server.expectSilence(20);
        f["plain reply cpu ns"] = plainNs;
        f["placeholder reply cpu ns"] = filledNs;
    }

    enum class Child { Silent, Socket, Bot };

    // Runs a window program and serves it: a Bot is greeted and asked
    // "!rules", a Socket only connects. Returns the VmRSS it reports in KiB.
    double child(const std::string &command, Child kind, std::string *whole = nullptr)
    {
        FILE *out = ::popen(command.c_str(), "r");
        if (!out)
            throw std::runtime_error("cannot start " + command);
        std::string report;
        try {
            if (kind != Child::Silent)
                m_server.accept();
            if (kind == Child::Bot) {
                m_server.greet(Nick, Channel);
                warmUp(1);
            }
            char line[512];
            while (std::fgets(line, sizeof line, out))
                report += line;
            if (kind != Child::Silent)
                m_server.waitForClose();
        } catch (...) {
            ::pclose(out);
            throw;
        }
        const int status = ::pclose(out);
        long kb = 0;
        if (status != 0 || std::sscanf(report.c_str(), "VmRSS %ld", &kb) != 1)
            throw std::runtime_error(command + " failed (status " + std::to_string(status) + "): " + report);
        std::fprintf(stderr, "  %s: %s", command.substr(command.rfind('/') + 1).c_str(), report.c_str());
        if (whole)
            *whole = report;
        return double(kb);
    }

    WireServer &m_server;
    const Options &m_options;
    int m_botClock;
    int m_botCpu; // -1: not pinned
    int m_botThread;
    Session *m_session = nullptr;
    std::string m_benchDir;
    std::string m_tervalon;
    std::string m_workDir;
    int m_programRuns = 0;
    long m_rulesAsked = 0; // of the program being measured
    std::mutex m_errorsMutex;
    std::string m_errors;
};

Options parse(int argc, char **argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--runs" && i + 1 < argc)
            o.runs = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--idle-seconds" && i + 1 < argc)
            o.idleSeconds = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--no-windows")
            o.windows = false;
        else if (arg == "--no-reference")
            o.reference = false;
        else if (arg == "--no-programs")
            o.programs = false;
        else if (arg == "--only" && i + 1 < argc) {
            o.only = argv[++i];
            o.windows = o.only == "idle"; // the whole program idles too
            o.programs = o.only != "idle" && o.only != "scale";
        }
        else {
            std::fprintf(stderr,
                         "usage: %s [--runs N] [--idle-seconds N] [--no-windows] [--no-programs] [--no-reference]"
                         " [--only latency|chatter|burst|scale|idle]\n",
                         argv[0]);
            std::exit(2);
        }
    }
    return o;
}

std::string number(double value, int decimals = 0)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    // Thousands separators for the integer part.
    std::string s = text;
    const size_t dot = s.find('.');
    size_t end = dot == std::string::npos ? s.size() : dot;
    for (size_t at = end; at > 3 && std::isdigit(static_cast<unsigned char>(s[at - 4])); at -= 3)
        s.insert(at - 3, ",");
    return s;
}

void row(const std::string &what, const std::string &figure, const std::string &goal = {},
         const std::string &verdict = {})
{
    std::printf("| %-46s | %24s | %-20s | %-4s |\n", what.c_str(), figure.c_str(), goal.c_str(), verdict.c_str());
}

// The line under a table's head.
void rule()
{
    std::printf("|%s|%s|%s|%s|\n", std::string(48, '-').c_str(), std::string(26, '-').c_str(),
                std::string(22, '-').c_str(), std::string(6, '-').c_str());
}

const char *met(bool ok)
{
    return ok ? "met" : "NOT";
}

bool has(const std::vector<Figures> &runs, const std::string &name)
{
    return !runs.empty() && runs.front().count(name);
}

// The median of one figure over the runs.
double med(const std::vector<Figures> &runs, const std::string &name)
{
    std::vector<double> values;
    for (const Figures &f : runs)
        values.push_back(f.at(name));
    return median(values);
}

std::string refLabel(const std::string &ref)
{
    if (ref == "qt")
        return "  plain Qt socket bot";
    return ref == "ref" ? "  plain C bot (with its stat)" : "  plain C bot without the stat";
}

const char *const Peers[] = {"qt", "ref", "ref nostat"};

// "0.93x": ours over a peer's.
std::string times(double ratio)
{
    return number(ratio, 2) + "x";
}

void printTable(const std::vector<Figures> &runs)
{
    const auto m = [&](const std::string &name) { return med(runs, name); };
    const auto first = [&](const std::string &name) { return runs.front().at(name); };
    row("what", "figure", "goal", "");
    rule();
    if (has(runs, "latency p50")) {
        row("reply latency p50 / p99 (1,000 requests)",
            number(m("latency p50"), 1) + " / " + number(m("latency p99"), 1) + " us");
        row("reply latency max", number(m("latency max"), 1) + " us");
        for (const char *peer : Peers) {
            const std::string name = std::string(peer) + " latency";
            if (has(runs, name + " p50"))
                row(refLabel(peer) + ", p50 / p99",
                    number(m(name + " p50"), 1) + " / " + number(m(name + " p99"), 1) + " us");
        }
        if (has(runs, "ref latency p50")) {
            const double ratio = m("latency p50") / m("ref latency p50");
            row("latency p50 / C bot's", times(ratio), "<= 1.1x", met(ratio <= 1.1));
        }
        if (has(runs, "qt latency p50"))
            row("latency p50 / plain Qt bot's", times(m("latency p50") / m("qt latency p50")));
    }
    if (has(runs, "chatter lines/s")) {
        row("chatter (100,000 lines + !rules)", number(m("chatter lines/s")) + " lines/s");
        row("chatter: bot CPU per 100,000 lines", number(m("chatter cpu ns/line") * 1e5 / 1e6, 2) + " ms");
        for (const char *peer : Peers) {
            const std::string name = std::string(peer) + " chatter";
            if (has(runs, name + " lines/s"))
                row(refLabel(peer) + ", CPU/100,000",
                    number(m(name + " lines/s")) + "/s, " + number(m(name + " cpu ns/line") * 1e5 / 1e6, 2) + " ms");
        }
        if (has(runs, "qt chatter lines/s")) {
            const double ratio = m("chatter lines/s") / m("qt chatter lines/s");
            row("chatter lines/s / plain Qt bot's", times(ratio), ">= 0.8x", met(ratio >= 0.8));
            row("chatter CPU / plain Qt bot's", times(m("chatter cpu ns/line") / m("qt chatter cpu ns/line")));
        }
    }
    if (has(runs, "tagged chatter lines/s")) {
        // Measured in the same run as the untagged: the ratio of each run, then their median.
        std::vector<double> chatter, latency;
        for (const Figures &run : runs) {
            chatter.push_back(run.at("tagged chatter lines/s") / run.at("chatter lines/s"));
            if (run.count("latency p50"))
                latency.push_back(run.at("tagged latency p50") / run.at("latency p50"));
        }
        row("tagged chatter (server-time, account)", number(m("tagged chatter lines/s")) + " lines/s, "
                + number(m("tagged chatter cpu ns/line") * 1e5 / 1e6, 2) + " ms CPU/100,000");
        row("tagged chatter / untagged", times(median(chatter)), ">= 0.9x", met(median(chatter) >= 0.9));
        for (const char *peer : Peers) {
            const std::string name = std::string(peer) + " ";
            if (!has(runs, name + "tagged chatter lines/s"))
                continue;
            std::vector<double> peerChatter;
            for (const Figures &run : runs)
                peerChatter.push_back(run.at(name + "tagged chatter lines/s") / run.at(name + "chatter lines/s"));
            row(refLabel(peer) + ", tags skipped", times(median(peerChatter)) + ", "
                    + number(m(name + "tagged chatter cpu ns/line") * 1e5 / 1e6, 2) + " ms CPU/100,000");
        }
        if (!latency.empty())
            row("tagged latency p50 / untagged", number(m("tagged latency p50"), 1) + " us, " + times(median(latency)),
                "<= 1.1x", met(median(latency) <= 1.1));
    }
    if (has(runs, "placeholder reply cpu ns")) {
        std::vector<double> ratios;
        for (const Figures &run : runs)
            ratios.push_back(run.at("placeholder reply cpu ns") / run.at("plain reply cpu ns"));
        row("reply with placeholders (CPU per reply)", number(m("placeholder reply cpu ns"), 0) + " ns, without "
                + number(m("plain reply cpu ns"), 0) + " ns");
        row("reply with placeholders / without", times(median(ratios)), "<= 1.1x", met(median(ratios) <= 1.1));
    }
    if (has(runs, "burst ms")) {
        row("burst (1,000 !rules in one write)", number(m("burst ms"), 2) + " ms");
        for (const char *peer : Peers) {
            const std::string name = std::string(peer) + " burst ms";
            if (has(runs, name))
                row(refLabel(peer), number(m(name), 2) + " ms");
        }
        if (has(runs, "qt burst ms")) {
            const double ratio = m("burst ms") / m("qt burst ms");
            row("burst / plain Qt bot's", times(ratio), "<= 2x", met(ratio <= 2));
        }
    }
    if (has(runs, "scale 10 p50")) {
        for (int commands : {10, 10'000, 100'000}) {
            const std::string name = "scale " + std::to_string(commands);
            row("latency, " + number(commands) + " commands p50 / p99",
                number(m(name + " p50"), 1) + " / " + number(m(name + " p99"), 1) + " us");
        }
        const double ratio = m("scale 100000 p50") / m("scale 10 p50");
        row("p50 100,000 commands / 10 commands", times(ratio), "<= 2x", met(ratio <= 2));
    }
    row("resident, idle online (first run)", number(first("rss idle") / 1024.0, 1) + " MiB");
    if (has(runs, "rss chatter"))
        row("resident, after chatter (first run)", number(first("rss chatter") / 1024.0, 1) + " MiB");
}

// The programs people run beside the session alone and the peers, with the goals' ratios.
void printPrograms(const std::vector<Figures> &runs)
{
    if (!has(runs, "window rss"))
        return;
    const auto m = [&](const std::string &name) { return med(runs, name); };
    std::printf("\nThe programs people run (pacing and the guard off, all else at its defaults), medians:\n\n");
    std::printf("| %-34s | %22s | %22s | %22s | %-10s |\n", "what", "session alone", "window program",
                "headless program", "goal");
    std::printf("|%s|%s|%s|%s|%s|\n", std::string(36, '-').c_str(), std::string(24, '-').c_str(),
                std::string(24, '-').c_str(), std::string(24, '-').c_str(), std::string(12, '-').c_str());
    const auto line = [](const std::string &what, const std::string &alone, const std::string &window,
                         const std::string &headless, const std::string &goal) {
        std::printf("| %-34s | %22s | %22s | %22s | %-10s |\n", what.c_str(), alone.c_str(), window.c_str(),
                    headless.c_str(), goal.c_str());
    };
    const auto verdict = [](double ratio, bool ok) { return times(ratio) + (ok ? " met" : " NOT"); };
    const std::string names[] = {"", "window ", "headless "};
    // One cell per program, "-" where the run has no such figure.
    std::string figure;
    const auto each = [&](const std::function<std::string(const std::string &)> &cell) {
        std::vector<std::string> cells;
        for (const std::string &n : names)
            cells.push_back(has(runs, n + figure) ? cell(n) : std::string("-"));
        return cells;
    };
    if (has(runs, "window latency p50")) {
        figure = "latency p50";
        auto v = each([&](const std::string &n) { return number(m(n + "latency p50"), 1) + " us"; });
        line("reply latency p50", v[0], v[1], v[2], "");
        if (has(runs, "ref latency p50")) {
            line("  plain C bot / plain Qt bot", number(m("ref latency p50"), 1) + " us",
                 number(m("qt latency p50"), 1) + " us", "", "");
            if (has(runs, "qt process latency p50"))
                line("  plain Qt bot as a process", "", number(m("qt process latency p50"), 1) + " us", "", "");
            v = each([&](const std::string &n) {
                const double r = m(n + "latency p50") / m("ref latency p50");
                return verdict(r, r <= 1.1);
            });
            line("latency p50 / C bot's", v[0], v[1], v[2], "<= 1.1x");
        }
    }
    if (has(runs, "window burst ms")) {
        figure = "burst ms";
        auto v = each([&](const std::string &n) { return number(m(n + "burst ms"), 2) + " ms"; });
        line("burst of 2,000 reply lines", v[0], v[1], v[2], "");
        if (has(runs, "qt burst ms")) {
            line("  plain Qt bot", number(m("qt burst ms"), 2) + " ms", "", "", "");
            if (has(runs, "qt process burst ms"))
                line("  plain Qt bot as a process", "", number(m("qt process burst ms"), 2) + " ms", "", "");
            v = each([&](const std::string &n) {
                const double r = m(n + "burst ms") / m("qt burst ms");
                return verdict(r, r <= 2);
            });
            line("burst / plain Qt bot's", v[0], v[1], v[2], "<= 2x");
        }
    }
    if (has(runs, "window chatter lines/s")) {
        figure = "chatter lines/s";
        auto v = each([&](const std::string &n) { return number(m(n + "chatter lines/s")) + "/s"; });
        line("chatter", v[0], v[1], v[2], "");
        if (has(runs, "qt chatter lines/s")) {
            v = each([&](const std::string &n) {
                const double r = m(n + "chatter lines/s") / m("qt chatter lines/s");
                return verdict(r, r >= 0.8);
            });
            line("chatter / plain Qt bot's", v[0], v[1], v[2], ">= 0.8x");
        }
        v = each([&](const std::string &n) { return number(m(n + "chatter cpu ns/line") * 1e5 / 1e6, 2) + " ms"; });
        line("CPU per 100,000 chatter lines", v[0], v[1], v[2], "");
    }
    line("resident, settled online", "", number(m("window rss") / 1024.0, 1) + " MiB",
         number(m("headless rss") / 1024.0, 1) + " MiB", "");
    line("  of it file pages (code, fonts)", "", number(m("window rss file") / 1024.0, 1) + " MiB",
         number(m("headless rss file") / 1024.0, 1) + " MiB", "");
    if (has(runs, "qt process rss")) {
        const double r = m("headless rss") / m("qt process rss");
        line("plain Qt bot, a process of its own", "", "", number(m("qt process rss") / 1024.0, 1) + " MiB", "");
        line("headless / plain Qt bot's", "", "", verdict(r, r <= 1.1), "<= 1.1x");
    }
}

void printIdle(const Figures &f, int seconds)
{
    std::printf("\nIdle online for %d s, the server sending a PING every 20 s:\n\n", seconds);
    row("what", "per minute", "goal", "");
    rule();
    row("server lines", number(f.at("idle server lines/min"), 1));
    row("bot thread wake-ups", number(f.at("idle wakeups/min"), 1));
    const double own = f.at("idle own wakeups/min");
    row("wake-ups of its own (beyond the server's)", number(own, 1), "0", met(own == 0));
    if (f.count("idle window wakeups/min")) {
        const double window = f.at("idle window wakeups/min");
        row("whole program, silent server, " + number(f.at("idle window seconds")) + " s",
            number(window, 1), "0", met(window == 0));
    }
}

void printWindows(const std::vector<Figures> &runs, const std::string &platform)
{
    const auto mib = [&](const std::string &name) { return number(med(runs, name) / 1024.0, 1) + " MiB"; };
    const double ratio = med(runs, "rss window") / med(runs, "rss empty");
    std::printf("\nWhole program against an empty window, QT_QPA_PLATFORM=%s, medians of %zu:\n\n",
                platform.c_str(), runs.size());
    row("what", "resident", "goal", "");
    rule();
    row("Tervalon: five windows, main shown, online", mib("rss window"));
    row("empty QMainWindow", mib("rss empty"));
    row("Tervalon / empty window", number(ratio, 2) + " x", "<= 1.25 x", met(ratio <= 1.25));
    row("empty window + connected QTcpSocket", mib("rss empty tcp"));
    row("empty window + connected QSslSocket (plain)", mib("rss empty ssl"));
}

// The display the window programs use: QT_QPA_PLATFORM as given, else the X
// display if there is one (Xvfb, say), else offscreen. Set for the children.
std::string windowPlatform()
{
    if (const char *given = std::getenv("QT_QPA_PLATFORM"); given && *given)
        return given;
    const char *display = std::getenv("DISPLAY");
    const std::string platform = display && *display ? "xcb" : "offscreen";
    ::setenv("QT_QPA_PLATFORM", platform.c_str(), 1);
    return platform;
}

} // namespace

int main(int argc, char **argv)
{
    const Options options = parse(argc, argv);
    const int cpus = Probe::usableCpus();
    const bool pinned = cpus >= 2 && Probe::pinThisThread(0);
    const int botClock = Probe::threadCpuClock();
    const int botThread = Probe::threadId();
    const std::string loadBefore = Probe::loadAverage();

    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid() || !QDir::setCurrent(dir.path()) || !QDir().mkdir(QStringLiteral("PROFILES"))) {
        std::fprintf(stderr, "cannot make a temporary directory to work in\n");
        return 1;
    }

    WireServer server;
    Profile = TProfile{ProfileName, "127.0.0.1", server.port(), Nick, Channel};

    std::vector<Figures> runs;
    std::vector<Figures> windowRuns;
    Figures idle;
    const std::string programDir = QCoreApplication::applicationDirPath().toStdString();
    if (!std::getenv("XDG_RUNTIME_DIR")) {
        // The window programs want one (and say so on every start): a private one in the work folder.
        const QString runtime = dir.filePath(QStringLiteral("runtime"));
        const auto owner = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
        if (QDir().mkdir(runtime) && QFile::setPermissions(runtime, owner))
            ::setenv("XDG_RUNTIME_DIR", runtime.toLocal8Bit().constData(), 1);
    }
    const std::string platform = windowPlatform();
    // The headless program's profile, in a folder of its own (its --data).
    if (options.programs) {
        const QString headless = dir.filePath(QStringLiteral("headless"));
        const bool written = QDir().mkpath(headless) && QDir::setCurrent(headless) && Bench::WriteProfile(server.port());
        if (!QDir::setCurrent(dir.path()) || !written) {
            std::fprintf(stderr, "cannot write the headless program's profile\n");
            return 1;
        }
    }
    std::string failure;
    std::string errors;
    std::thread driverThread([&] {
        if (pinned)
            Probe::pinThisThread(1);
        Driver driver(server, options, botClock, pinned ? 0 : -1, botThread);
        driver.setPrograms(programDir, TERVALON_PROGRAM, dir.path().toStdString());
        try {
            for (int run = 0; run < options.runs && options.only != "idle"; ++run) {
                std::fprintf(stderr, "run %d of %d...\n", run + 1, options.runs);
                runs.push_back(driver.run());
            }
            if (driver.wanted("idle")) {
                std::fprintf(stderr, "idle for %d s...\n", options.idleSeconds);
                idle = driver.idle();
                if (options.windows) {
                    // Below the 90 s after which the link watch asks the silent server for a PING.
                    const int seconds = std::min(options.idleSeconds, 60);
                    std::fprintf(stderr, "whole program idle for %d s (QT_QPA_PLATFORM=%s)...\n", seconds,
                                 platform.c_str());
                    idle["idle window seconds"] = seconds;
                    idle["idle window wakeups/min"] = driver.windowIdle(programDir, seconds);
                }
            }
            if (options.windows && options.only.empty()) {
                for (int run = 0; run < options.runs; ++run) {
                    std::fprintf(stderr, "windows, run %d of %d (QT_QPA_PLATFORM=%s)...\n", run + 1, options.runs,
                                 platform.c_str());
                    windowRuns.push_back(driver.windows(programDir));
                }
            }
        } catch (const std::exception &e) {
            failure = e.what();
        }
        errors = driver.botErrors();
        QMetaObject::invokeMethod(qApp, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
    });
    app.exec();
    driverThread.join();

    if (!failure.empty()) {
        std::fprintf(stderr, "benchmark FAILED: %s\n", failure.c_str());
        if (!errors.empty())
            std::fprintf(stderr, "the bot reported:\n%s", errors.c_str());
        return 1;
    }

    std::printf("\nTervalon benchmark: %d run(s), medians; bot thread %s, server thread %s; load average %s before, "
                "%s after\n\n",
                options.runs, pinned ? "on CPU 0" : "unpinned", pinned ? "on CPU 1" : "unpinned", loadBefore.c_str(),
                Probe::loadAverage().c_str());
    if (!runs.empty()) {
        printTable(runs);
        printPrograms(runs);
    }
    if (!idle.empty())
        printIdle(idle, options.idleSeconds);
    if (!windowRuns.empty())
        printWindows(windowRuns, platform);
    return 0;
}
