// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArrayList>

// The nine lines the commands dialog shows for "!info": the box the bot sends,
// with the rights line and the ICQ line added. The text between the two bars
// of every line is 31 characters wide, colour bytes not counted.
QByteArrayList InfoPreview();
