// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The IRCv3 capabilities of one connection. "CAP LS 302" goes out with NICK
// and USER on every connection, so registration never waits on it: a server
// without CAP answers 421 or nothing, and registers as before. Of what the
// server lists (over several "CAP * LS *" lines) the bot asks for those it
// uses, in one REQ, and ends with "CAP END" once the server answered it (ACK
// or NAK), after a silence of replyMs, or at once when nothing is wanted.
// The LS itself is not timed: a server that does not answer it does not
// hold registration for it.
//
// With a login, AccountLogin opens the negotiation, asks for "sasl" and says
// "CAP END" when the login is settled, so the login keeps its order and
// deadlines; this part only adds its own REQ and never ends the negotiation.
//
// cap-notify comes with 302: "CAP NEW" is answered with a REQ of the wanted
// ones among the new, "CAP DEL" takes capabilities away while online (sasl,
// account-tag). What the server granted or withdrew comes out of granted()
// and withdrawn().
//
// Its LS, REQ and CAP END go out at once, outside the pace of the queue: only
// a server that answered CAP LS gets REQ and END, and that is no server of
// the strict flood model the pace follows, which answers CAP with 421; the
// one short LS costs such a server at most a moment's delay, never a kill.
// Paced behind NICK and USER they would hold the JOIN back by seconds.
//
// Never asked for: echo-message, as the bot would see its own lines as
// commands, and sts, whose value in the list is all there is (stsOffered()).

#include <QByteArray>
#include <QByteArrayList>
#include <QObject>
#include <QTimer>

#include <functional>

struct IrcMessage;

class CapNegotiator : public QObject
{
    Q_OBJECT
public:
    // The capabilities asked for when offered, in the order asked; "sasl" is the login's.
    static const QByteArrayList &Wanted();
    // How much of a CAP LS list is read before it counts as complete.
    static constexpr qsizetype MaxListBytes = 16 * 1024;

    // Where its REQ and CAP END go, each ended by CR LF.
    using Send = std::function<void(const QByteArray &line)>;

    explicit CapNegotiator(Send send, QObject *parent = nullptr);

    // An answer to a REQ is awaited this long before registration goes on.
    void setReplyMs(int ms) { m_timer.setInterval(ms); }

    // A new connection: the line that opens the negotiation, or nothing when
    // the login opens it (withLogin).
    QByteArray begin(bool withLogin);
    // A CAP line, or the 421 that refuses CAP; true when it was one of those.
    bool handleLine(const IrcMessage &message);
    // 001: registered; what was not settled by now is not waited for.
    void registered();
    // The connection ended: nothing is held.
    void stop();

    // The server granted this capability on this connection and still holds it.
    bool has(QByteArrayView capability) const;
    QByteArrayList enabled() const { return m_enabled; }
    // The server lists CAP at all (it answered CAP LS).
    bool knowsCap() const { return m_listed; }

signals:
    void granted(const QByteArrayList &capabilities);
    void withdrawn(const QByteArrayList &capabilities);
    // A REQ the server refused, as a whole.
    void refused(const QByteArrayList &capabilities);
    // The server offered sts (in CAP LS or CAP NEW) with this value, which
    // may be empty; it is never asked for. A handler may end the
    // connection: the negotiation then goes no further.
    void stsOffered(const QByteArray &value);

private:
    void listed();
    void request(const QByteArrayList &offered);
    void acknowledged(QByteArrayView list);
    void settle();
    void timedOut();

    Send m_send;
    QTimer m_timer;
    bool m_withLogin = false;
    bool m_open = false; // CAP END is still to be said by this part
    bool m_listed = false;
    bool m_registered = false;
    QByteArray m_offered; // the LS lines so far
    QByteArrayList m_asked; // REQs without an answer, each its capabilities joined by spaces
    QByteArrayList m_enabled;
};
