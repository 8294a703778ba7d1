// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The text of a command file, read and rewritten in memory. Pure functions on
// the file's bytes, so the rules can be tested and fuzzed without a file.
//
// A line ends at a line feed or at the end of the file; carriage returns are
// not part of any line (the one of a CR LF pair, and any lone one). A line
// starting with "C" is a command header, one starting with "M" a reply line of
// the header above it; any other line, the empty one included, belongs to no
// command: readers skip it, rewrites copy it. A block is a header and the run
// of "M" lines after it. Command texts match by AnsiSameText.

#include <QByteArray>
#include <QByteArrayList>
#include <QHash>

#include <bitset>

// Reads the lines of a command file's content one by one.
class CommandLineReader
{
public:
    explicit CommandLineReader(const QByteArray &content, qsizetype from = 0) : m_content(content), m_pos(from) {}
    // The next line without its end; false after the last one.
    bool next(QByteArray &line);

private:
    const QByteArray &m_content;
    qsizetype m_pos;
};

// Every line of the content.
QByteArrayList CommandFileLines(const QByteArray &content);

bool IsCommandHeader(const QByteArray &line);
bool IsReplyLine(const QByteArray &line);

// The text of every header, in file order.
QByteArrayList CommandNamesIn(const QByteArray &content);

// The reply lines of every block that a scan reaches with a matching header,
// in file order. The line that ends a matching block's run is not looked at
// again, so a header right after a matching block is never examined.
QByteArrayList ShowCommandIn(const QByteArray &content, const QByteArray &text);

// The reply lines of the first matching block.
QByteArrayList FirstReplyIn(const QByteArray &content, const QByteArray &text);

// Every command's first block, found in one pass over a file's content, so
// that a lookup costs a hash probe: reply(t) is what FirstReplyIn gives.
class CommandReplyIndex
{
public:
    CommandReplyIndex() = default;
    explicit CommandReplyIndex(const QByteArray &content);
    // text: a PRIVMSG text as it came, in any case.
    QByteArrayList reply(const QByteArray &text) const;
    qsizetype size() const { return m_runs.size(); }

private:
    // False when no stored text has this length and first byte: most channel
    // talk is turned away here, before it is lower-cased and hashed.
    bool mayHold(const QByteArray &text) const;

    static constexpr qsizetype LongText = 255; // lengths from here on share one mark

    QByteArray m_content;
    QHash<QByteArray, qsizetype> m_runs; // lower-cased text -> offset of the line after its header
    std::bitset<LongText + 1> m_lengths; // lengths of the stored texts
    std::bitset<256> m_firstBytes;       // their first bytes, lower-cased
};

// The block for a command as the file stores it: "C" + text and "M" + each
// reply line, each line ended by CR LF. Line ends inside the texts are dropped
// so that they cannot start lines of their own.
QByteArray CommandBlock(const QByteArray &text, const QByteArrayList &replyLines);

// The content rewritten with the reply lines of matching blocks replaced: each
// matching header is kept, followed by the new lines; its old run is dropped
// and the line that ended it is copied without being examined. Every line
// leaves with CR LF. matched: how many blocks were replaced.
QByteArray ReplaceCommandIn(const QByteArray &content, const QByteArray &text, const QByteArrayList &replyLines,
                            int *matched = nullptr);

// The content rewritten without the matching blocks (same scan as replace).
// removed: how many blocks went.
QByteArray DeleteCommandIn(const QByteArray &content, const QByteArray &text, int *removed = nullptr);
