// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The 152-byte record of one profile in the profile file, field by field at
// fixed offsets. Pure functions: no file, so a damaged record can be fed
// straight in.
//
//   offset  size  field
//      0     51   Name     length byte 0..50, then 50 character bytes
//     51     51   Server   length byte 0..50, then 50 character bytes
//    102      2   Port     unsigned 16-bit, little-endian
//    104     21   Nick     length byte 0..20, then 20 character bytes
//    125     26   Channel  length byte 0..25, then 25 character bytes
//    151      1   (fill)

#include "storage/Profile.h"

#include <QByteArray>

namespace ProfileRecord {
constexpr int Size = 152;
constexpr int NameOffset = 0;
constexpr int ServerOffset = 51;
constexpr int PortOffset = 102;
constexpr int NickOffset = 104;
constexpr int ChannelOffset = 125;
constexpr int FillOffset = 151;
constexpr quint16 NewPort = 6667;
} // namespace ProfileRecord

// The profile held in a record of ProfileRecord::Size bytes. A length byte
// above its field's maximum reads as the maximum; bytes past a length are ignored.
TProfile DecodeProfileRecord(const char *record);

// The record for a profile: strings cut to their field's maximum, every byte
// past a string's length and the fill byte zero.
QByteArray EncodeProfileRecord(const TProfile &profile);

// Little-endian 16-bit field codec.
quint16 ReadLittleEndian16(const char *at);
void WriteLittleEndian16(char *at, quint16 value);
