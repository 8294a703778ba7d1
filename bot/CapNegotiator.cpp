// SPDX-License-Identifier: GPL-3.0-or-later
#include "bot/CapNegotiator.h"

#include "bot/IRC.h"
#include "bot/IrcMessage.h"

#include <algorithm>
#include <utility>

namespace {
// A capability without its value: "sasl=PLAIN,EXTERNAL" is "sasl".
QByteArray NameOf(QByteArrayView token)
{
    const qsizetype equals = token.indexOf('=');
    return (equals < 0 ? token : token.first(equals)).toByteArray();
}

QByteArrayList Names(QByteArrayView list)
{
    QByteArrayList names;
    for (const QByteArray &token : list.toByteArray().split(' '))
        if (!token.isEmpty())
            names += NameOf(token);
    return names;
}

// The value of the capability name in a list ("sts=port=6697" gives
// "port=6697"); null when it is not there, empty when it has none.
QByteArray ValueOf(QByteArrayView list, QByteArrayView name)
{
    for (const QByteArray &token : list.toByteArray().split(' ')) {
        if (NameOf(token) != name)
            continue;
        const qsizetype equals = token.indexOf('=');
        return equals < 0 ? QByteArray("") : token.mid(equals + 1);
    }
    return {};
}

// The same capabilities, in any order: how an answer is matched to its REQ.
bool SameSet(QByteArrayList a, QByteArrayList b)
{
    for (QByteArray &name : a)
        if (name.startsWith('-'))
            name.remove(0, 1);
    for (QByteArray &name : b)
        if (name.startsWith('-'))
            name.remove(0, 1);
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    return a == b;
}
} // namespace

const QByteArrayList &CapNegotiator::Wanted()
{
    static const QByteArrayList wanted{"message-tags", "server-time",    "batch",       "account-tag",
                                       "extended-join", "account-notify", "multi-prefix"};
    return wanted;
}

CapNegotiator::CapNegotiator(Send send, QObject *parent) : QObject(parent), m_send(std::move(send))
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(5'000);
    connect(&m_timer, &QTimer::timeout, this, &CapNegotiator::timedOut);
}

QByteArray CapNegotiator::begin(bool withLogin)
{
    stop();
    m_withLogin = withLogin;
    m_open = !withLogin;
    // No wait for the LS: a server without CAP registers at once, and one
    // with CAP holds registration only until it has answered.
    return withLogin ? QByteArray() : QByteArray("CAP LS 302") + IRC::LineEnd;
}

bool CapNegotiator::handleLine(const IrcMessage &message)
{
    if (message.is("421")) {
        if (message.param(1) != "CAP")
            return false;
        // No CAP here: the server registers without it.
        m_open = false;
        m_timer.stop();
        return true;
    }
    // "CAP <nick> <verb> [*] :<list>"; the server may send it with or without a prefix.
    const bool cap = message.is("CAP") || (message.prefix.isEmpty() && message.line.startsWith("CAP "));
    if (!cap || message.params.size() < 3)
        return cap;
    const QByteArrayView verb = message.params[1];
    const QByteArrayView list = message.params.back();
    if (verb == "LS" && !m_listed) {
        m_offered += ' ' + list.toByteArray();
        const bool more = message.params.size() >= 4 && message.params[2] == "*" && m_offered.size() < MaxListBytes;
        if (!more)
            listed();
    } else if (verb == "ACK") {
        acknowledged(list);
    } else if (verb == "NAK") {
        const QByteArrayList names = Names(list);
        for (qsizetype i = 0; i < m_asked.size(); ++i) {
            if (SameSet(Names(m_asked[i]), names)) {
                m_asked.removeAt(i);
                emit refused(names);
                break;
            }
        }
        if (m_asked.isEmpty())
            settle();
    } else if (verb == "NEW") {
        if (const QByteArray sts = ValueOf(list, "sts"); !sts.isNull())
            emit stsOffered(sts);
        if (m_listed)
            request(Names(list));
    } else if (verb == "DEL") {
        QByteArrayList gone;
        for (const QByteArray &name : Names(list))
            if (m_enabled.removeAll(name) > 0)
                gone += name;
        if (!gone.isEmpty())
            emit withdrawn(gone);
    }
    return true;
}

void CapNegotiator::registered()
{
    m_registered = true;
    m_open = false;
    m_timer.stop();
}

void CapNegotiator::stop()
{
    m_timer.stop();
    m_open = false;
    m_listed = false;
    m_registered = false;
    m_offered.clear();
    m_asked.clear();
    m_enabled.clear();
}

bool CapNegotiator::has(QByteArrayView capability) const
{
    for (const QByteArray &name : m_enabled)
        if (name == capability)
            return true;
    return false;
}

void CapNegotiator::listed()
{
    m_listed = true;
    // Never asked for: its value alone is the policy.
    if (const QByteArray sts = ValueOf(m_offered, "sts"); !sts.isNull()) {
        const QByteArray offered = m_offered;
        emit stsOffered(sts);
        if (!m_listed)
            return; // the connection ended for it
        m_offered = offered;
    }
    request(Names(m_offered));
    m_offered.clear();
    if (m_asked.isEmpty())
        settle();
}

// One REQ of the wanted ones among those offered that are not held yet.
void CapNegotiator::request(const QByteArrayList &offered)
{
    QByteArrayList ask;
    for (const QByteArray &name : Wanted())
        if (offered.contains(name) && !has(name))
            ask += name;
    if (ask.isEmpty())
        return;
    const QByteArray list = ask.join(' ');
    m_asked += list;
    m_send("CAP REQ :" + list + IRC::LineEnd);
    if (m_open)
        m_timer.start();
}

void CapNegotiator::acknowledged(QByteArrayView list)
{
    const QByteArrayList names = Names(list);
    QByteArrayList added;
    for (const QByteArray &name : names) {
        if (name.startsWith('-')) {
            m_enabled.removeAll(name.mid(1));
        } else if (!has(name)) {
            m_enabled += name;
            added += name;
        }
    }
    for (qsizetype i = 0; i < m_asked.size(); ++i) {
        if (SameSet(Names(m_asked[i]), names)) {
            m_asked.removeAt(i);
            break;
        }
    }
    if (!added.isEmpty())
        emit granted(added);
    if (m_asked.isEmpty())
        settle();
}

// What was asked for is settled: registration goes on, unless the login still
// negotiates (it says CAP END itself) or the server registered already.
void CapNegotiator::settle()
{
    m_timer.stop();
    if (!std::exchange(m_open, false) || m_registered)
        return;
    m_send(QByteArray("CAP END") + IRC::LineEnd);
}

void CapNegotiator::timedOut()
{
    m_asked.clear();
    settle();
}
