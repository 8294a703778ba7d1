// SPDX-License-Identifier: GPL-3.0-or-later
// Any bytes as a profile file: every whole record decodes within its field
// limits, and encoding what was decoded gives a record that decodes the same.
#include "storage/ProfileRecord.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const char *bytes = reinterpret_cast<const char *>(data);
    for (size_t at = 0; at + ProfileRecord::Size <= size; at += ProfileRecord::Size) {
        const TProfile profile = DecodeProfileRecord(bytes + at);
        if (profile.Name.size() > TProfile::NameMax || profile.Server.size() > TProfile::ServerMax
            || profile.Nick.size() > TProfile::NickMax || profile.Channel.size() > TProfile::ChannelMax)
            __builtin_trap();
        const QByteArray record = EncodeProfileRecord(profile);
        if (record.size() != ProfileRecord::Size || !(DecodeProfileRecord(record.constData()) == profile))
            __builtin_trap();
        if (EncodeProfileRecord(DecodeProfileRecord(record.constData())) != record)
            __builtin_trap();
    }
    return 0;
}
