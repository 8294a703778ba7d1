// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "common/Product.h"

#include <QByteArray>
#include <QByteArrayList>

// "\x02\x03" "15,1|": bold, light grey on black, the box's left border.
QByteArray BoxLineStart();

// The seven lines of the box that answers "!info", as sent.
QByteArrayList InfoBox();
