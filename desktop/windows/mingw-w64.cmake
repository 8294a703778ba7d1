# SPDX-License-Identifier: GPL-3.0-or-later
# Cross-building for 64-bit Windows with Debian's MinGW-w64 (the posix thread
# model, which std::thread and Qt need). Used for Qt itself (scripts/windows-qt)
# and for the program (scripts/windows-build).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TERVALON_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TERVALON_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TERVALON_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${TERVALON_MINGW}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${TERVALON_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
