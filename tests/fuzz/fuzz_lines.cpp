// SPDX-License-Identifier: GPL-3.0-or-later
// Server bytes, cut into reads at the places the input chooses, through the
// line cutter and the session's line handler. Must never crash, hang or grow.
#include "bot/LineCutter.h"
#include "bot/Session.h"

#include <QCoreApplication>

#include <cstdint>

namespace {
// Never destroyed: the process ends without tearing Qt down under the fuzzer.
Session *session = nullptr;
} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    new QCoreApplication(*argc, *argv);
    static const TProfile profile{"p", "", 6667, "bot", "#chan"};
    session = new Session(profile, quint16(0));
    session->setReplyLookup([](const QByteArray &text) {
        return text.startsWith('!') ? QByteArrayList{text, QByteArray(), QByteArray(600, 'x')} : QByteArrayList{};
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The first byte picks the read size, so splits land everywhere.
    if (size == 0)
        return 0;
    const size_t step = 1 + data[0] % 64;
    const QByteArray input(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    LineCutter cutter(256);
    for (qsizetype at = 0; at < input.size(); at += qsizetype(step)) {
        for (const QByteArray &line : cutter.feed(input.mid(at, qsizetype(step)))) {
            if (line.contains('\n') || line.size() > 256)
                __builtin_trap(); // a cut line never holds a line feed or exceeds the cap
            session->HandleLine(line);
        }
        if (cutter.pending() > 256 + 1) // the cap, and a CR that may precede the LF
            __builtin_trap();
    }
    return 0;
}
