# SPDX-License-Identifier: GPL-3.0-or-later
# The program for Windows: its icon and version resource, the install (the
# program, its modules, the Qt and MinGW libraries it needs, all in bin/) and
# the NSIS installer CPack makes of it. Included from desktop/Desktop.cmake in
# place of the Linux desktop files.
set(TERVALON_ICON ${CMAKE_CURRENT_LIST_DIR}/tervalon.ico)
configure_file(${CMAKE_CURRENT_LIST_DIR}/tervalon.rc.in ${CMAKE_BINARY_DIR}/tervalon.rc @ONLY)
target_sources(tervalon PRIVATE ${CMAKE_BINARY_DIR}/tervalon.rc)

set(binDir ${CMAKE_INSTALL_BINDIR})
install(TARGETS tervalon RUNTIME DESTINATION ${binDir})
install(TARGETS tervalon_window tervalon_keyring LIBRARY DESTINATION ${binDir})

# Qt's libraries and the plugins a run loads: the platform, the native style
# and TLS through Schannel. Beside the program, where Qt looks first.
find_package(Qt6Keychain REQUIRED)
set(qtLibraries Qt6::Core Qt6::Gui Qt6::Widgets Qt6::Network Qt6Keychain::Qt6Keychain)
foreach(library ${qtLibraries})
  install(FILES $<TARGET_FILE:${library}> DESTINATION ${binDir})
endforeach()
foreach(plugin platforms=Qt6::QWindowsIntegrationPlugin styles=Qt6::QWindowsVistaStylePlugin
               tls=Qt6::QSchannelBackendPlugin)
  string(REPLACE "=" ";" plugin ${plugin})
  list(GET plugin 0 folder)
  list(GET plugin 1 target)
  install(FILES $<TARGET_FILE:${target}> DESTINATION ${binDir}/${folder})
endforeach()
# MinGW's own runtime, found where the compiler finds it (also copied beside
# the modules for the tests under Wine: tests/windows/Wine.cmake).
set(TERVALON_MINGW_RUNTIME)
foreach(runtime libstdc++-6.dll libgcc_s_seh-1.dll libssp-0.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${runtime}
                  OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  if(NOT IS_ABSOLUTE "${path}" OR NOT EXISTS "${path}")
    message(FATAL_ERROR "The MinGW runtime ${runtime} was not found (${path})")
  endif()
  install(FILES ${path} DESTINATION ${binDir})
  list(APPEND TERVALON_MINGW_RUNTIME ${path})
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/README.md DESTINATION .)
# A stripped install (the installer's) strips the copied libraries too.
install(CODE "if(CMAKE_INSTALL_DO_STRIP)
  file(GLOB_RECURSE libraries \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${binDir}/*.dll\")
  foreach(library \${libraries})
    execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-unneeded \"\${library}\" COMMAND_ERROR_IS_FATAL ANY)
  endforeach()
endif()")

# The installer: 64-bit NSIS, into Program Files, with a Start-menu entry and
# an uninstaller that removes the program and leaves the user's profiles. The
# entry keeps the profiles in the user's application-data folder, which the
# program expands from %APPDATA% when it starts.
set(CPACK_GENERATOR NSIS)
set(CPACK_PACKAGE_NAME Tervalon)
set(CPACK_PACKAGE_VENDOR Valkenaar)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "A small IRC bot")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME Tervalon-${PROJECT_VERSION}-win64)
set(CPACK_PACKAGE_INSTALL_DIRECTORY Tervalon)
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY Tervalon)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_NSIS_EXECUTABLE ${CMAKE_CURRENT_LIST_DIR}/makensis-amd64)
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
set(CPACK_NSIS_DISPLAY_NAME Tervalon)
set(CPACK_NSIS_PACKAGE_NAME Tervalon)
set(CPACK_NSIS_MUI_ICON ${TERVALON_ICON})
set(CPACK_NSIS_MUI_UNIICON ${TERVALON_ICON})
set(CPACK_NSIS_INSTALLED_ICON_NAME "bin\\\\tervalon.exe")
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
set(CPACK_NSIS_CREATE_ICONS_EXTRA
    "CreateShortCut '$SMPROGRAMS\\\\$STARTMENU_FOLDER\\\\Tervalon.lnk' '$INSTDIR\\\\bin\\\\tervalon.exe' '--data \\\"%APPDATA%\\\\Tervalon\\\"'")
set(CPACK_NSIS_DELETE_ICONS_EXTRA "Delete '$SMPROGRAMS\\\\$MUI_TEMP\\\\Tervalon.lnk'")
include(CPack)
