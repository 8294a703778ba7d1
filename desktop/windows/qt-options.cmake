# SPDX-License-Identifier: GPL-3.0-or-later
# The options Qt for Windows is built with (scripts/windows-qt passes this file
# as CMake's initial cache). Changing it changes the cache folder's name, so a
# new list builds a new Qt. Only what the program uses: Core, Gui, Widgets,
# Network (TLS through Windows' own Schannel) and Test.
set(CMAKE_BUILD_TYPE Release CACHE STRING "")
set(BUILD_SHARED_LIBS ON CACHE BOOL "")
set(QT_BUILD_EXAMPLES OFF CACHE BOOL "")
set(QT_BUILD_TESTS OFF CACHE BOOL "")
set(QT_BUILD_BENCHMARKS OFF CACHE BOOL "")
# Debian's host tools (moc, rcc, uic) of the same Qt version.
set(QT_HOST_PATH /usr CACHE PATH "")
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake CACHE PATH "")
set(INPUT_opengl no CACHE STRING "")
foreach(feature sql opengl dbus printsupport concurrent xml zstd openssl freetype jpeg vulkan
                direct2d androiddeployqt
                # Debian's source leaves out the wintab headers the tablet support needs.
                tabletevent
                # Without direct2d, Qt 6.4 leaves the DirectWrite font database half
                # built; the GDI one is Qt's default on Windows anyway.
                directwrite3)
  set(FEATURE_${feature} OFF CACHE BOOL "")
endforeach()
set(FEATURE_schannel ON CACHE BOOL "")
foreach(library zlib pcre2 harfbuzz libpng doubleconversion)
  set(FEATURE_system_${library} OFF CACHE BOOL "")
endforeach()
