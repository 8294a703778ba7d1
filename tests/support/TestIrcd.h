// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// One face for the IRC servers the tests run against, so a test can run the
// same case on each of them as a row of its data table:
//   QTest::addColumn<QByteArray>("server");
//   for (const QByteArray &kind : TestIrcd::kinds()) QTest::newRow(kind) << kind;
//   ... auto server = TestIrcd::make(kind); QVERIFY2(server->start(), ...);

#include <QByteArray>
#include <QByteArrayList>
#include <QString>
#include <memory>

class TestIrcd
{
public:
    // What every server can be asked for. Anything further is an option of the
    // server's own fixture class.
    struct Options
    {
        // Ask port 113 about every client (tests comparing user names hold the
        // port113 lock). The ircu model never asks.
        bool ident = false;
        bool motd = true;
        // Listen on ::1 as well as 127.0.0.1 (the ircu model: 127.0.0.1 only).
        bool ipv6 = false;
        // user@host mask refused at registration with the server's own text;
        // empty for none. InspIRCd and hybrid only: ngircd has no ban in its
        // configuration, and the ircu model ignores it.
        QByteArray bannedMask;
        // The longest nick the server takes; 0 keeps its own. ngircd only (it
        // refuses a longer one with 432): hybrid's is 9, the ircu model's 12.
        int nickLength = 0;
        // ngircd only: its flood penalty. Off for tests whose clients ask
        // faster than it lets through.
        bool penalty = true;
    };

    virtual ~TestIrcd() = default;

    // Starts (bounded) and returns false with errorString() set when it does not come up.
    virtual bool start() = 0;
    // SIGTERM, then SIGKILL, bounded; the ircu model closes its listener.
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;
    virtual quint16 port() const = 0;
    // The server's name, the prefix of its own lines.
    virtual QByteArray name() const = 0;
    // The server process; 0 for the ircu model, which runs inside the test.
    virtual qint64 pid() const = 0;
    virtual QString errorString() const = 0;

    // "ngircd", "inspircd", "hybrid", "ircu".
    static QByteArrayList kinds();
    // Nullptr for an unknown kind.
    static std::unique_ptr<TestIrcd> make(const QByteArray &kind);
    static std::unique_ptr<TestIrcd> make(const QByteArray &kind, const Options &options);
    // Made and started (bounded); nullptr, with a warning that says why, when
    // it did not come up.
    static std::unique_ptr<TestIrcd> started(const QByteArray &kind, const Options &options);
};
