// SPDX-License-Identifier: GPL-3.0-or-later
#include "bot/AccountLogin.h"

#include "common/AppError.h"
#include "bot/IRC.h"
#include "bot/ServerText.h"

#include <QList>

#include <utility>

namespace {
// The command word, with or without a prefix: "AUTHENTICATE +" comes without one.
QByteArrayView CommandWord(QByteArrayView line)
{
    if (line.startsWith(':')) {
        const qsizetype space = line.indexOf(' ');
        if (space < 0)
            return {};
        line = line.sliced(space + 1);
    }
    while (line.startsWith(' '))
        line = line.sliced(1);
    const qsizetype space = line.indexOf(' ');
    return space < 0 ? line : line.first(space);
}

// "sasl" or "sasl=PLAIN,EXTERNAL" among the space-separated capabilities;
// the mechanisms after "=", or an empty list when the server names none.
bool OffersSasl(const QByteArray &capabilities, QByteArrayList *mechanisms)
{
    for (const QByteArray &token : capabilities.split(' ')) {
        if (token == "sasl")
            return true;
        if (token.startsWith("sasl=")) {
            *mechanisms = token.mid(5).split(',');
            return true;
        }
    }
    return false;
}

// An answer to the login's REQ, not to the other capabilities' one that
// goes out beside it.
bool NamesSasl(QByteArrayView list)
{
    for (const QByteArray &token : list.toByteArray().split(' '))
        if (token == "sasl")
            return true;
    return false;
}

QString Seconds(int ms)
{
    return QString::number(double(ms) / 1000.0);
}
} // namespace

QByteArray AccountLogin::PasswordFor(const ConnectionSettings &settings, bool tls, const QByteArray &kept,
                                     const std::function<QByteArray()> &source)
{
    CheckSettings(settings, tls);
    if (!NeedsPassword(settings.Mechanism))
        return kept;
    const QByteArray password = kept.isEmpty() && source ? source() : kept;
    if (password.isEmpty())
        throw AppError(QStringLiteral("No password given for the login to the account \"%1\"")
                           .arg(QString::fromUtf8(settings.Account)));
    return password;
}

void AccountLogin::CheckSettings(const ConnectionSettings &settings, bool tls)
{
    if (settings.Mechanism == LoginMechanism::None)
        return;
    if (!tls) {
        throw AppError(QStringLiteral("The account login is sent only over TLS: begin the server with \"%1\" "
                                      "(and use the server's TLS port, often 6697)")
                           .arg(TlsPrefix));
    }
    if (NeedsPassword(settings.Mechanism) && settings.Account.isEmpty())
        throw AppError(QStringLiteral("No account name given for the login"));
}

AccountLogin::AccountLogin(Wire wire, QObject *parent) : QObject(parent), m_wire(std::move(wire))
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &AccountLogin::timedOut);
}

QByteArray AccountLogin::begin(const Credentials &credentials)
{
    m_credentials = credentials;
    m_offered.clear();
    m_account.clear();
    m_incoming.clear();
    m_scram.reset();
    m_scramStep = Scram::Idle;
    m_unwritten = false;
    m_phase = Phase::Listing;
    m_timer.start(m_intervals.capReplyMs);
    return QByteArray("CAP LS 302") + IRC::LineEnd;
}

bool AccountLogin::handleLine(const QByteArray &line)
{
    const QByteArrayView command = CommandWord(line);
    // The SASL numerics (900 to 908) are the login's alone, also when they
    // come late: a 904 may follow a 908, a 906 the abort. After a success
    // 900 may name the account anew; after giving up nothing is taken.
    const bool saslNumeric = command.size() == 3 && command.startsWith("90");
    if (!isActive() && (!saslNumeric || m_phase != Phase::Succeeded))
        return saslNumeric;
    const QList<QByteArrayView> params = IRC::ParamsOf(line);

    if (command == "900") {
        // Not before the server has proven itself: a 903 without proof aborts.
        if (isActive() && m_credentials.mechanism == LoginMechanism::ScramSha256 && m_scramStep != Scram::Verified)
            return true;
        if (params.size() >= 3) {
            m_account = params[2].toByteArray();
            emit loggedIn(m_account);
        }
        return true;
    }
    if (!isActive())
        return true;

    if (command == "CAP" && params.size() >= 3) {
        const QByteArrayView verb = params[1];
        if (verb == "LS" && m_phase == Phase::Listing) {
            // "CAP * LS * :caps" has more lines to come; the last has no "*".
            // A server that never ends the list gets an answer at 16 KiB.
            m_offered += ' ' + params.last().toByteArray();
            const bool more = params.size() >= 4 && params[2] == "*" && m_offered.size() < MaxListBytes;
            if (!more)
                listed(m_offered.trimmed());
        } else if (verb == "ACK" && m_phase == Phase::Requesting && NamesSasl(params.last())) {
            m_phase = Phase::Authenticating;
            ask("AUTHENTICATE " + mechanismName() + IRC::LineEnd);
        } else if (verb == "NAK" && m_phase == Phase::Requesting && NamesSasl(params.last())) {
            giveUp(QStringLiteral("the server refused the login capability (sasl)"));
        }
        return true;
    }
    if (command == "AUTHENTICATE" && m_phase == Phase::Authenticating) {
        authenticate(params.isEmpty() ? QByteArrayView() : params[0]);
        return true;
    }
    if (command == "421" && params.size() >= 2 && params[1] == "CAP") {
        // No CAP here: the server registers without it, and without a login.
        m_phase = Phase::GaveUp;
        m_timer.stop();
        emit failed(failure(QStringLiteral("the server does not know CAP, so it takes no login")));
        return true;
    }
    if (command == "903") {
        if (m_credentials.mechanism == LoginMechanism::ScramSha256 && m_scramStep != Scram::Verified) {
            abort(QStringLiteral("the server said the login succeeded without proving that it knows the password"));
            return true;
        }
        succeed();
        return true;
    }
    if (command == "908" && params.size() >= 3) {
        // "908 nick PLAIN,EXTERNAL :are available SASL mechanisms": the wanted one is not among them.
        giveUp(QStringLiteral("the server takes only %1").arg(QString::fromLatin1(params[1].toByteArray())));
    } else if (command == "902" || command == "904" || command == "905" || command == "906" || command == "907") {
        giveUp(QString::fromLatin1(params.isEmpty() ? QByteArray() : params.last().toByteArray()));
    }
    return saslNumeric;
}

void AccountLogin::linesWritten(qint64 upTo)
{
    m_written = qMax(m_written, upTo);
    if (m_unwritten && m_asked.last <= m_written)
        startWaiting();
}

void AccountLogin::registered()
{
    if (!isActive())
        return;
    withdrawUnwritten();
    m_phase = Phase::GaveUp;
    m_timer.stop();
    const bool held = !std::exchange(m_account, QByteArray()).isEmpty();
    emit failed(failure(QStringLiteral("the server let the bot in without one")));
    if (held)
        emit loggedOut();
}

void AccountLogin::stop()
{
    m_phase = Phase::Idle;
    m_account.clear(); // the login belongs to the connection that ended
    m_incoming.clear();
    m_scram.reset();
    m_scramStep = Scram::Idle;
    m_unwritten = false;
    m_timer.stop();
}

void AccountLogin::listed(const QByteArray &capabilities)
{
    QByteArrayList mechanisms;
    if (!OffersSasl(capabilities, &mechanisms)) {
        giveUp(QStringLiteral("the server offers no login (no sasl capability)"));
        return;
    }
    if (!mechanisms.isEmpty() && !mechanisms.contains(mechanismName())) {
        giveUp(QStringLiteral("the server offers no %1 login, only %2")
                   .arg(QString::fromLatin1(mechanismName()), QString::fromLatin1(mechanisms.join(", "))));
        return;
    }
    m_phase = Phase::Requesting;
    ask(QByteArray("CAP REQ :sasl") + IRC::LineEnd);
}

void AccountLogin::sendCredentials()
{
    QByteArray message;
    if (m_credentials.mechanism == LoginMechanism::Plain)
        message = m_credentials.account + '\0' + m_credentials.account + '\0' + m_credentials.password;
    sendPayload(message);
}

void AccountLogin::authenticate(QByteArrayView piece)
{
    if (m_credentials.mechanism != LoginMechanism::ScramSha256) {
        sendCredentials();
        return;
    }
    // As the client's: pieces of full length until a shorter one or "+".
    if (piece != "+")
        m_incoming += piece;
    if (m_incoming.size() > MaxServerMessageBytes) {
        abort(QStringLiteral("the server's SASL message is longer than %1 bytes").arg(MaxServerMessageBytes));
        return;
    }
    if (piece.size() == ChunkBytes) {
        startWaiting(); // the rest of it comes in the same wait
        return;
    }
    const auto message = QByteArray::fromBase64Encoding(std::exchange(m_incoming, {}),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!message) {
        abort(QStringLiteral("the server's SASL message is not base64"));
        return;
    }
    scramStep(message.decoded);
}

void AccountLogin::scramStep(const QByteArray &message)
{
    switch (m_scramStep) {
    case Scram::Idle:
        // SCRAM begins with the client: the server's "+" asks for it.
        m_scram.emplace(m_credentials.account, m_credentials.password, m_scramNonce);
        m_scramStep = Scram::SentFirst;
        sendPayload(m_scram->clientFirst());
        return;
    case Scram::SentFirst: {
        const QByteArray final = m_scram->clientFinal(message);
        if (final.isEmpty()) {
            abort(m_scram->error());
            return;
        }
        m_scramStep = Scram::SentFinal;
        sendPayload(final);
        return;
    }
    case Scram::SentFinal:
        if (!m_scram->verifyServerFinal(message)) {
            abort(m_scram->error());
            return;
        }
        m_scram.reset(); // nothing of the password's keys is kept longer than needed
        m_scramStep = Scram::Verified;
        sendPayload({}); // the server has proven itself: it may say the outcome
        return;
    case Scram::Verified:
        abort(QStringLiteral("the server went on with SCRAM after its last message"));
        return;
    }
}

void AccountLogin::abort(const QString &why)
{
    m_wire.ahead(QByteArray("AUTHENTICATE *") + IRC::LineEnd);
    giveUp(why);
}

void AccountLogin::sendPayload(const QByteArray &message)
{
    const QByteArray payload = message.toBase64();
    // Long credentials go in pieces; a last piece of exactly full length is
    // followed by "+", so the server knows nothing more comes.
    QByteArray lines;
    for (qsizetype at = 0; at < payload.size(); at += ChunkBytes)
        lines += "AUTHENTICATE " + payload.mid(at, ChunkBytes) + IRC::LineEnd;
    if (payload.size() % ChunkBytes == 0)
        lines += QByteArray("AUTHENTICATE +") + IRC::LineEnd;
    ask(lines);
}

// No wait runs while the lines wait their turn: the server cannot answer
// what it has not got.
void AccountLogin::ask(const QByteArray &lines)
{
    m_timer.stop();
    m_unwritten = false; // the queue may report writes while it takes these: they are of no older ask
    m_asked = m_wire.queue(lines);
    m_unwritten = true;
    if (m_asked.last < m_asked.first || m_asked.last <= m_written)
        startWaiting();
}

void AccountLogin::startWaiting()
{
    m_unwritten = false;
    if (isActive())
        m_timer.start(m_intervals.saslMs);
}

// Lines of a login that has ended would only cost the pace that the
// registration needs: what still waits of them is taken back.
void AccountLogin::withdrawUnwritten()
{
    if (m_unwritten)
        m_wire.withdraw(m_asked);
    m_unwritten = false;
}

// 903: logged in. The server goes on with the registration.
void AccountLogin::succeed()
{
    withdrawUnwritten();
    m_phase = Phase::Succeeded;
    m_timer.stop();
    m_wire.queue(QByteArray("CAP END") + IRC::LineEnd);
}

void AccountLogin::giveUp(const QString &why)
{
    withdrawUnwritten();
    m_phase = Phase::GaveUp;
    m_timer.stop();
    // What the bot holds agrees with what it says.
    const bool held = !std::exchange(m_account, QByteArray()).isEmpty();
    emit failed(failure(why));
    if (held)
        emit loggedOut();
    // Unless the session ended the connection on hearing it, registration goes on.
    if (m_phase == Phase::GaveUp)
        m_wire.queue(QByteArray("CAP END") + IRC::LineEnd);
}

QString AccountLogin::failure(const QString &why) const
{
    const QString who = m_credentials.mechanism == LoginMechanism::External && m_credentials.account.isEmpty()
        ? QStringLiteral("with the client certificate")
        : QStringLiteral("to the account \"%1\"").arg(QString::fromUtf8(m_credentials.account));
    return QStringLiteral("The login %1 failed: %2").arg(who, why);
}

void AccountLogin::timedOut()
{
    if (m_phase == Phase::Listing) {
        giveUp(QStringLiteral("the server did not answer CAP LS within %1 s").arg(Seconds(m_intervals.capReplyMs)));
        return;
    }
    // Ahead of anything queued, so a late answer cannot log in behind the
    // session's back; what the server says to it is not taken any more.
    if (m_phase == Phase::Authenticating)
        m_wire.ahead(QByteArray("AUTHENTICATE *") + IRC::LineEnd);
    giveUp(QStringLiteral("the server did not answer within %1 s (are its services down?)")
               .arg(Seconds(m_intervals.saslMs)));
}

QByteArray AccountLogin::mechanismName() const
{
    switch (m_credentials.mechanism) {
    case LoginMechanism::External:
        return "EXTERNAL";
    case LoginMechanism::ScramSha256:
        return "SCRAM-SHA-256";
    default:
        return "PLAIN";
    }
}
