// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/TestIrcd.h"

#include "tests/support/HybridServer.h"
#include "tests/support/InspircdServer.h"
#include "tests/support/IrcuModelServer.h"
#include "tests/support/NgircdServer.h"

#include <QDebug>

// Turns a kind string into one of four server fixtures behind the TestIrcd interface. make()
// copies the common options into the chosen class's own Options, and started() adds the launch,
// turning a failure into a warning and nullptr. The strings here must match those compared in
// make(), or a test looping over them gets nullptr.
QByteArrayList TestIrcd::kinds()
{
    return {"ngircd", "inspircd", "hybrid", "ircu"};
}

std::unique_ptr<TestIrcd> TestIrcd::make(const QByteArray &kind)
{
    return make(kind, Options());
}

namespace {

// The options every server run as a program shares, from the common ones.
template <typename Own>
Own Shared(const TestIrcd::Options &options)
{
    // Begins with the class's own defaults, so whatever is not copied here or by make() keeps its
    // default.
    Own own;
    own.ident = options.ident;
    own.motd = options.motd;
    own.ipv6 = options.ipv6;
    return own;
}

} // namespace

std::unique_ptr<TestIrcd> TestIrcd::make(const QByteArray &kind, const Options &options)
{
    if (kind == "ngircd") {
        auto own = Shared<NgircdServer::Options>(options);
        if (options.nickLength > 0)
            own.nickLength = options.nickLength;
        own.penalty = options.penalty;
        return std::make_unique<NgircdServer>(own);
    }
    if (kind == "inspircd") {
        auto own = Shared<InspircdServer::Options>(options);
        own.bannedMask = options.bannedMask;
        return std::make_unique<InspircdServer>(own);
    }
    if (kind == "hybrid") {
        auto own = Shared<HybridServer::Options>(options);
        own.bannedMask = options.bannedMask;
        return std::make_unique<HybridServer>(own);
    }
    if (kind == "ircu") {
        // Shared() is not used here: motd alone is carried over.
        IrcuModelServer::Options own;
        own.motd = options.motd;
        return std::make_unique<IrcuModelServer>(own);
    }
    return nullptr;
}

std::unique_ptr<TestIrcd> TestIrcd::started(const QByteArray &kind, const Options &options)
{
    std::unique_ptr<TestIrcd> server = make(kind, options);
    if (!server) {
        qWarning() << "no such server:" << kind;
        return nullptr;
    }
    // The error text must be read before returning, since the return destroys the server.
    if (!server->start()) {
        qWarning() << kind << "did not start:" << server->errorString();
        return nullptr;
    }
    return server;
}
