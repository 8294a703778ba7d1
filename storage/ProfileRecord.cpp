// SPDX-License-Identifier: GPL-3.0-or-later
#include "storage/ProfileRecord.h"

#include <algorithm>
#include <cstring>

namespace {

// Reads at most 1 + max bytes from offset, whatever the length byte claims: a stored 200 in the
// 20-byte Nick field yields 20 bytes.
QByteArray readString(const char *record, int offset, int max)
{
    // Without the unsigned step, 200 would be -56 where char is signed, pass the min, and make
    // QByteArray search for a terminating NUL instead.
    const int length = std::min(static_cast<int>(static_cast<unsigned char>(record[offset])), max);
    return QByteArray(record + offset + 1, length);
}

// Touches only the length byte and the text, so the rest of the field keeps what the buffer held.
void writeString(char *record, int offset, int max, const QByteArray &text)
{
    // Compared as qsizetype, so a huge size is cut before it is narrowed to int.
    const int length = static_cast<int>(std::min<qsizetype>(text.size(), max));
    record[offset] = static_cast<char>(length);
    std::memcpy(record + offset + 1, text.constData(), static_cast<size_t>(length));
}

} // namespace

quint16 ReadLittleEndian16(const char *at)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(at);
    // Port 6667 is 0x1A0B, stored as 0B 1A. Signed bytes would let a low byte from 0x80 up
    // overwrite the high one.
    return static_cast<quint16>(bytes[0] | (bytes[1] << 8));
}

void WriteLittleEndian16(char *at, quint16 value)
{
    at[0] = static_cast<char>(value & 0xFF);
    at[1] = static_cast<char>(value >> 8);
}

TProfile DecodeProfileRecord(const char *record)
{
    using namespace ProfileRecord;
    TProfile profile;
    profile.Name = readString(record, NameOffset, TProfile::NameMax);
    profile.Server = readString(record, ServerOffset, TProfile::ServerMax);
    profile.Port = ReadLittleEndian16(record + PortOffset);
    profile.Nick = readString(record, NickOffset, TProfile::NickMax);
    profile.Channel = readString(record, ChannelOffset, TProfile::ChannelMax);
    return profile;
}

QByteArray EncodeProfileRecord(const TProfile &profile)
{
    using namespace ProfileRecord;
    // The zeros here are what pads short strings and sets the fill byte, so equal profiles encode
    // to equal bytes.
    QByteArray record(Size, '\0');
    char *out = record.data();
    writeString(out, NameOffset, TProfile::NameMax, profile.Name);
    writeString(out, ServerOffset, TProfile::ServerMax, profile.Server);
    WriteLittleEndian16(out + PortOffset, profile.Port);
    writeString(out, NickOffset, TProfile::NickMax, profile.Nick);
    writeString(out, ChannelOffset, TProfile::ChannelMax, profile.Channel);
    return record;
}
