// SPDX-License-Identifier: GPL-3.0-or-later
// Keeps the Windows tests' wineserver and the services of its prefix running
// for the tests (see wine-run.in) and ends when it is ended, or after an hour.
#include <windows.h>

int main()
{
    ::Sleep(3600 * 1000);
    return 0;
}
