// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/MemoLines.h"

#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

// Reads a text memo as a list of displayed lines and appends lines to it. Reading walks the
// document block by block and cuts each block where its layout has wrapped it; appending builds
// one string and inserts it at the document's end.
QStringList MemoLines(const QPlainTextEdit *memo)
{
    const QTextDocument *document = memo->document();
    const auto *layout = qobject_cast<const QPlainTextDocumentLayout *>(document->documentLayout());
    QStringList lines;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        const QString text = block.text();
        if (!block.next().isValid() && text.isEmpty())
            break; // the empty line after a final line break
        // Qt may put off laying out a block, so this makes its rows current before they are
        // counted.
        if (layout)
            layout->ensureBlockLayout(block);
        const QTextLayout *rows = block.layout();
        if (!rows || rows->lineCount() == 0) {
            lines.append(text);
            continue;
        }
        for (int i = 0; i < rows->lineCount(); ++i) {
            const QTextLine row = rows->lineAt(i);
            // A row's start counts from the beginning of its block, so it indexes text directly.
            lines.append(text.mid(row.textStart(), row.textLength()));
        }
    }
    return lines;
}

void AddMemoLines(QPlainTextEdit *memo, const QStringList &lines)
{
    if (lines.isEmpty())
        return;
    QTextCursor cursor(memo->document());
    cursor.movePosition(QTextCursor::End);
    QString text;
    // An unfinished last line is ended first: adding "b" to a memo holding "a" gives "a", "b", not
    // "ab".
    if (!memo->document()->lastBlock().text().isEmpty())
        text += QLatin1Char('\n');
    for (const QString &line : lines)
        text += line + QLatin1Char('\n');
    cursor.insertText(text);
}
