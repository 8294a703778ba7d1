// SPDX-License-Identifier: GPL-3.0-or-later
// Server bytes, cut into reads at the places the input chooses, through the
// line cutter and the session's line handler. Must never crash, hang or grow.
// The same lines, tagged ones among them, also go to the answering side with
// a recording link that is up: no line it writes passes 512 bytes, and none
// carries a CR, LF or NUL of the input inside it.
#include "bot/IrcMessage.h"
#include "bot/LineCutter.h"
#include "bot/MessageTags.h"
#include "bot/ModernServer.h"
#include "bot/Responder.h"
#include "bot/Session.h"
#include "bot/Utf8Only.h"
#include "tests/support/RecordingLink.h"

#include <QCoreApplication>

#include <cstdint>

namespace {
// Never destroyed: the process ends without tearing Qt down under the fuzzer.
Session *session = nullptr;
RecordingLink *sink = nullptr;
ModernServer *modern = nullptr;
Responder *responder = nullptr;

// Room for a full tag section before the 512 bytes of the rest.
constexpr qsizetype MaxLine = MessageTags::MaxSection + 1 + 512;

bool utf8 = false;

void CheckWritten()
{
    QByteArray out = sink->take() + std::exchange(sink->ahead, QByteArray());
    // What the link would write on a UTF8ONLY server.
    if (utf8)
        out = Utf8Only::FromLatin1Lines(out);
    qsizetype start = 0;
    while (start < out.size()) {
        const qsizetype end = out.indexOf("\r\n", start);
        if (end < 0)
            __builtin_trap(); // every line written ends in CR LF
        const QByteArrayView line = QByteArrayView(out).sliced(start, end - start);
        if (line.size() + 2 > 512 || line.contains('\r') || line.contains('\n') || line.contains('\0'))
            __builtin_trap();
        start = end + 2;
    }
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    new QCoreApplication(*argc, *argv);
    static const TProfile profile{"p", "", 6667, "bot", "#chan"};
    session = new Session(profile, quint16(0));
    session->setReplyLookup([](const QByteArray &text) {
        return text.startsWith('!') ? QByteArrayList{text, QByteArray(), QByteArray(600, 'x')} : QByteArrayList{};
    });
    sink = new RecordingLink;
    modern = new ModernServer([](const QByteArray &line) { sink->sent += line; }, *sink);
    responder = new Responder(profile, *sink, {[](QByteArrayView) { return false; }, [](QByteArrayView) { return true; }},
                              [] { return qint64(0); });
    // The command echoed back: what the input said comes out in the reply.
    responder->setReplyLookup([](const QByteArray &text) {
        return text.startsWith('!') ? QByteArrayList{text, text + "\r\n" + text, QByteArray(600, '\xe9'), "$nick $channel $1$9$args$$ $botnick"}
                                    : QByteArrayList{};
    });
    // Commands starting "!p" fill placeholders from whatever the line says,
    // and every level of who may ask is reached.
    responder->setOptionsLookup([](const QByteArray &command) {
        CommandOptions options = NewCommandOptions();
        options.placeholders = command.startsWith("!p");
        options.who = CommandOptions::Who(command.size() % 4);
        options.answer = CommandOptions::Answer(command.size() % 2);
        return options;
    });
    responder->setCommandListing([] { return QByteArrayList{"!info", "!p $nick", "!rules"}; });
    responder->setOwners({"owner"});
    responder->setReplayCheck([](const IrcMessage &message) { return modern->replayed(message); });
    responder->setAccounts(&modern->accounts());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The first byte picks the read size, so splits land everywhere.
    if (size == 0)
        return 0;
    const size_t step = 1 + data[0] % 64;
    const QByteArray input(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    LineCutter cutter(MaxLine);
    // Its top bit: a UTF8ONLY server or not.
    utf8 = data[0] & 0x80;
    responder->setUtf8Only(utf8);
    for (qsizetype at = 0; at < input.size(); at += qsizetype(step)) {
        for (const QByteArray &line : cutter.feed(input.mid(at, qsizetype(step)))) {
            if (line.contains('\n') || line.size() > MaxLine)
                __builtin_trap(); // a cut line never holds a line feed or exceeds the cap
            session->HandleLine(line);
            const IrcMessage message = IrcMessage::Parse(line);
            if (modern->admits(message)) {
                if (message.is("PRIVMSG")) {
                    responder->privmsg(message);
                    (void)responder->senderAccount(message);
                    (void)responder->senderStanding(message);
                } else if (!modern->take(message)) {
                    modern->accounts().take(message, "bot");
                    modern->accounts().ask(message.nick);
                }
            }
            CheckWritten();
        }
        if (cutter.pending() > MaxLine + 1) // the cap, and a CR that may precede the LF
            __builtin_trap();
    }
    // What the parts said "once per turn" is said now: without an event
    // loop the posted events would pile up over the run.
    QCoreApplication::sendPostedEvents();
    return 0;
}
