// SPDX-License-Identifier: GPL-3.0-or-later
// Any bytes as a command file. The first line names the command to look for.
// The responder's index must agree with a plain scan, and a replace must be
// read back as written. Nothing may crash or hang.
#include "storage/CommandText.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray content(reinterpret_cast<const char *>(data), qsizetype(size));
    QByteArray text;
    CommandLineReader(content).next(text);
    if (text.startsWith('C'))
        text.remove(0, 1);

    CommandNamesIn(content);
    ShowCommandIn(content, text);

    const QByteArrayList first = FirstReplyIn(content, text);
    if (CommandReplyIndex(content).reply(text) != first)
        __builtin_trap();

    const QByteArrayList lines{QByteArray("one"), QByteArray(), text};
    int matched = 0;
    const QByteArray replaced = ReplaceCommandIn(content, text, lines, &matched);
    if (matched > 0 && FirstReplyIn(replaced, text) != lines)
        __builtin_trap();
    if (matched == 0 && !first.isEmpty())
        __builtin_trap();

    int removed = 0;
    const QByteArray deleted = DeleteCommandIn(content, text, &removed);
    if (removed != matched || deleted.size() > content.size() + content.count('\n') + 2)
        __builtin_trap();
    return 0;
}
