// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Replacing a whole file in one step, so that a reader or a crash finds either
// the old content or the new one, never a file cut short or no file at all.

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

enum class ReplaceStep { Open, Write, Flush, Close, Rename };

// Writes content to tmpPath whole, flushes it to the disk and closes it, then
// renames it over path in one step. A temporary file left by an earlier crash
// is overwritten. On failure the old file stays as it was, the temporary file
// is removed and AppError carries the platform's text.
void ReplaceFile(const QString &path, const QString &tmpPath, const QByteArray &content);

// Windows refuses to replace a file that another program holds for a moment
// (a virus scanner, the search indexer; Wine's server when busy). After such
// a refusal: attempt() again, 20 ms apart, up to ten times, until it returns
// true; true when one did. Elsewhere no refusal passes, and it returns false
// without trying.
bool TryAgainAfterRefusal(const std::function<bool()> &attempt);

// Test seam: the next ReplaceFile fails at step (after writing half of the
// content, for Write) as if the platform had refused it with an input/output error.
void FailNextReplaceAt(std::optional<ReplaceStep> step);
