// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/NothingMore.h"

#include <QSignalSpy>
#include <QTest>

// Negates a bounded wait: success costs the full ms, and only an event ends it sooner.
bool NothingMore(const std::function<bool()> &happened, int ms)
{
    return !QTest::qWaitFor(happened, ms);
}

bool NothingMore(QSignalSpy &spy, int ms)
{
    // Signals caught before the call do not count: with 3 already there, only a fourth ends the
    // wait.
    const qsizetype before = spy.count();
    return NothingMore([&] { return spy.count() > before; }, ms);
}
