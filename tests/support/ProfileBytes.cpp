// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/ProfileBytes.h"

#include <QTest>

#include <memory>

namespace {

// Builds profile records at fixed offsets and turns profiles into readable text for failed
// comparisons. Record() starts from 152 zero bytes and Put() writes a length byte with the text
// behind it, so whatever a short string leaves unused stays zero.
void Put(QByteArray &record, int offset, int max, const QByteArray &text)
{
    // Cut before the length is stored, so the length byte counts what is really there: 60 bytes
    // for a field of 50 give length 50.
    const QByteArray cut = text.left(max);
    record[offset] = char(cut.size());
    for (qsizetype i = 0; i < cut.size(); ++i)
        record[offset + 1 + i] = cut.at(i);
}

QByteArray Pretty(const QByteArray &bytes)
{
    // toPrettyCString() hands over an array made with new[], hence the array form of unique_ptr.
    std::unique_ptr<char[]> text(QTest::toPrettyCString(bytes.constData(), bytes.size()));
    return QByteArray(text.get());
}

} // namespace

QByteArray Record(const QByteArray &name, const QByteArray &server, quint16 port, const QByteArray &nick,
                  const QByteArray &channel)
{
    QByteArray record(152, '\0');
    Put(record, 0, 50, name);
    Put(record, 51, 50, server);
    // Low byte first: 6667 is 0x1A0B, so 0x0B goes to 102 and 0x1A to 103.
    record[102] = char(port & 0xFF);
    record[103] = char(port >> 8);
    Put(record, 104, 20, nick);
    Put(record, 125, 25, channel);
    return record;
}

QByteArray Record(const TProfile &profile)
{
    return Record(profile.Name, profile.Server, profile.Port, profile.Nick, profile.Channel);
}

TProfile MakeProfile(const QByteArray &name, const QByteArray &server, quint16 port, const QByteArray &nick,
                     const QByteArray &channel)
{
    TProfile profile;
    profile.Name = name;
    profile.Server = server;
    profile.Port = port;
    profile.Nick = nick;
    profile.Channel = channel;
    return profile;
}

char *toString(const TProfile &profile)
{
    const QByteArray text = "{Name " + Pretty(profile.Name) + ", Server " + Pretty(profile.Server) + ", Port "
                            + QByteArray::number(profile.Port) + ", Nick " + Pretty(profile.Nick) + ", Channel "
                            + Pretty(profile.Channel) + "}";
    // QTest frees this text with delete[], which matches the new[] in qstrdup().
    return qstrdup(text.constData());
}
