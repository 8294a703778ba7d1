// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The server certificate a profile pins: the SHA-256 fingerprint of the
// whole certificate (its DER bytes). With a pin, that certificate alone is
// accepted, whoever issued it and whatever name and dates it holds; without
// one, the certificate is verified as usual.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

// How a fingerprint is kept: 64 lower-case hex digits.
constexpr int CertificatePinDigits = 64;

// A fingerprint as a user may write it: 64 hex digits in any case, or 32
// pairs with colons between them, spaces around; empty text: no pin. Gives
// the 64 lower-case digits (empty for no pin), nothing when the text is not
// a SHA-256 fingerprint.
std::optional<QByteArray> ParseCertificatePin(QByteArrayView text);

// Why a text is not a pin, for the user: names what a pin looks like.
QString BadCertificatePinText(QByteArrayView text);
