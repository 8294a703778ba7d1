// SPDX-License-Identifier: GPL-3.0-or-later
#include "storage/CommandText.h"

#include "storage/AnsiText.h"

#include <algorithm>
#include <cstring>

namespace {

// Parses and rewrites command file content held in memory. Lookups and rewrites pull lines from a
// CommandLineReader until a header matches, then consume the run below it; by then the reader has
// also taken the line that ended the run, so that line is never tested as a header.
// CommandReplyIndex instead walks the bytes once and keeps offsets, from which reply() starts a
// reader directly at the run.
const QByteArray LineEnd = QByteArrayLiteral("\r\n");

// Which of the two rewrites runs.
enum class Rewrite { Replace, Delete };

QByteArray withoutLineEnds(QByteArray text)
{
    text.removeIf([](char c) { return c == '\r' || c == '\n'; });
    return text;
}

// Expects a line already known to be a header. The one extra byte is its tag: "C!Hi" has 4 bytes
// and matches "!hi" with 3.
bool matches(const QByteArray &header, const QByteArray &text)
{
    return header.size() == text.size() + 1 && AnsiSameText(header.mid(1), text);
}

QByteArray rewrite(const QByteArray &content, const QByteArray &text, Rewrite kind, const QByteArrayList &replyLines,
                   int *matchedBlocks)
{
    QByteArray newRun;
    for (const QByteArray &reply : replyLines)
        newRun += 'M' + withoutLineEnds(reply) + LineEnd;

    QByteArray out;
    // Only an estimate: the result can outgrow it, as each line that ended in a bare LF gains a
    // CR.
    out.reserve(content.size() + newRun.size() + 64);
    int matched = 0;
    CommandLineReader reader(content);
    QByteArray line;
    while (reader.next(line)) {
        if (!IsCommandHeader(line) || !matches(line, text)) {
            out += line + LineEnd;
            continue;
        }
        ++matched;
        if (kind == Rewrite::Replace)
            out += line + LineEnd + newRun;
        // Tells the two ways out of the loop apart. At the end of the content, line still holds
        // the last old reply, and copying it would bring that reply back.
        bool more;
        while ((more = reader.next(line)) && IsReplyLine(line)) {
        }
        // Deleting "a" from "CA", "Mx", "CA", "My" drops the first two lines, copies the second
        // "CA" here and then "My" as an ordinary line, so one block is counted.
        if (more)
            out += line + LineEnd; // ends the old run; copied unexamined
    }
    if (matchedBlocks)
        *matchedBlocks = matched;
    return out;
}

// Collects the run of reply lines after a header; returns false at the end of
// the content, else line holds the line that ended the run.
bool readRun(CommandLineReader &reader, QByteArray &line, QByteArrayList *run)
{
    while (reader.next(line)) {
        if (!IsReplyLine(line))
            return true;
        if (run)
            run->append(line.mid(1));
    }
    return false;
}

} // namespace

bool CommandLineReader::next(QByteArray &line)
{
    const qsizetype size = m_content.size();
    // Content that ends in a line feed yields no empty line after it, while an empty line in the
    // middle is returned as one.
    if (m_pos >= size)
        return false;
    const char *data = m_content.constData();
    const auto *lf = static_cast<const char *>(std::memchr(data + m_pos, '\n', static_cast<size_t>(size - m_pos)));
    const qsizetype end = lf ? lf - data : size;
    line = m_content.mid(m_pos, end - m_pos);
    if (std::memchr(data + m_pos, '\r', static_cast<size_t>(end - m_pos)))
        line.removeIf([](char c) { return c == '\r'; });
    m_pos = lf ? end + 1 : size;
    return true;
}

QByteArrayList CommandFileLines(const QByteArray &content)
{
    QByteArrayList lines;
    CommandLineReader reader(content);
    QByteArray line;
    while (reader.next(line))
        lines.append(line);
    return lines;
}

bool IsCommandHeader(const QByteArray &line)
{
    return line.startsWith('C');
}

bool IsReplyLine(const QByteArray &line)
{
    return line.startsWith('M');
}

QByteArrayList CommandNamesIn(const QByteArray &content)
{
    QByteArrayList names;
    CommandLineReader reader(content);
    QByteArray line;
    while (reader.next(line)) {
        if (IsCommandHeader(line))
            names.append(line.mid(1));
    }
    return names;
}

QByteArrayList ShowCommandIn(const QByteArray &content, const QByteArray &text)
{
    QByteArrayList replies;
    CommandLineReader reader(content);
    QByteArray line;
    while (reader.next(line)) {
        // The result of readRun can be ignored, since at the end of the content the next call of
        // the outer loop fails too.
        if (IsCommandHeader(line) && matches(line, text))
            readRun(reader, line, &replies); // the line ending the run is dropped unexamined
    }
    return replies;
}

QByteArrayList FirstReplyIn(const QByteArray &content, const QByteArray &text)
{
    QByteArrayList replies;
    CommandLineReader reader(content);
    QByteArray line;
    while (reader.next(line)) {
        if (IsCommandHeader(line) && matches(line, text)) {
            readRun(reader, line, &replies);
            // Stops even if the block had no replies; a later block of the same text is not
            // consulted.
            break;
        }
    }
    return replies;
}

CommandReplyIndex::CommandReplyIndex(const QByteArray &content) : m_content(content)
{
    // Lines are walked in place; only header texts are copied. The responder
    // examines every header until one matches, so the first block of each
    // text is the one that answers it.
    const char *data = m_content.constData();
    const qsizetype size = m_content.size();
    qsizetype pos = 0;
    while (pos < size) {
        const auto *lf = static_cast<const char *>(std::memchr(data + pos, '\n', static_cast<size_t>(size - pos)));
        const qsizetype end = lf ? lf - data : size;
        const qsizetype next = lf ? end + 1 : size;
        qsizetype tag = pos;
        // Without this, a header preceded by a lone CR would be found by CommandLineReader but
        // missed here.
        while (tag < end && data[tag] == '\r') // carriage returns are no part of a line
            ++tag;
        if (tag < end && data[tag] == 'C') {
            QByteArray key(data + tag + 1, end - tag - 1);
            if (key.contains('\r'))
                key.removeIf([](char c) { return c == '\r'; });
            for (char &c : key)
                c = AnsiLowerByte(c);
            // Counted after the CRs are gone. A text of 300 bytes sets mark 255, as does one of
            // 255.
            m_lengths.set(size_t(std::min(key.size(), LongText)));
            if (!key.isEmpty())
                m_firstBytes.set(static_cast<unsigned char>(key.front()));
            // QHash::insert would overwrite the offset, letting a later duplicate answer instead
            // of the first block. For a header that ends the content the offset equals its size,
            // which reads as an empty run.
            if (!m_runs.contains(key))
                m_runs.insert(key, next);
        }
        pos = next;
    }
}

// The two marks are independent, so a pass proves nothing: with "!ab" and "?x" stored, "!q" passes
// and the hash probe turns it away. A stored text is never refused.
bool CommandReplyIndex::mayHold(const QByteArray &text) const
{
    if (!m_lengths.test(size_t(std::min(text.size(), LongText))))
        return false;
    return text.isEmpty() || m_firstBytes.test(static_cast<unsigned char>(AnsiLowerByte(text.front())));
}

QByteArrayList CommandReplyIndex::reply(const QByteArray &text) const
{
    if (!mayHold(text))
        return {};
    // The keys were lowered byte by byte with the same table, so the probe must be lowered too.
    const auto found = m_runs.constFind(AnsiLower(text));
    if (found == m_runs.cend())
        return {};
    QByteArrayList replies;
    CommandLineReader reader(m_content, found.value());
    QByteArray line;
    readRun(reader, line, &replies);
    return replies;
}

// A reply "a\r\nCb" is stored as "MaCb". An empty reply becomes a bare "M" line and reads back as
// an empty reply; with no replies the header stands alone.
QByteArray CommandBlock(const QByteArray &text, const QByteArrayList &replyLines)
{
    QByteArray block = 'C' + withoutLineEnds(text) + LineEnd;
    for (const QByteArray &reply : replyLines)
        block += 'M' + withoutLineEnds(reply) + LineEnd;
    return block;
}

// An empty replyLines keeps the matching headers and leaves them without replies.
QByteArray ReplaceCommandIn(const QByteArray &content, const QByteArray &text, const QByteArrayList &replyLines,
                            int *matched)
{
    return rewrite(content, text, Rewrite::Replace, replyLines, matched);
}

QByteArray DeleteCommandIn(const QByteArray &content, const QByteArray &text, int *removed)
{
    return rewrite(content, text, Rewrite::Delete, {}, removed);
}
