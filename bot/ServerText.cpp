// SPDX-License-Identifier: GPL-3.0-or-later
#include "bot/ServerText.h"

ServerText ParseServerText(const QString &server)
{
    const bool tls = server.startsWith(TlsPrefix, Qt::CaseInsensitive);
    return {tls ? server.mid(TlsPrefix.size()) : server, tls};
}
