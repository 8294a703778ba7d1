# SPDX-License-Identifier: GPL-3.0-or-later
# Desktop integration: the window icon, `cmake --install` into the standard
# places (program, launcher, menu entry, icons, AppStream metadata, manual
# pages, copyright and changelog), which the Debian package (debian/) uses.
# Included from the top-level CMakeLists.txt after the program is defined.
include(GNUInstallDirs)
# Folders made by the install are rwxr-xr-x whatever the umask (Debian policy).
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(TERVALON_DESKTOP_DIR ${CMAKE_CURRENT_LIST_DIR})
set(TERVALON_DESKTOP_BINARY_DIR ${CMAKE_BINARY_DIR}/desktop)

# The icon as a resource of the window, for QApplication::setWindowIcon.
set_target_properties(tervalon_window PROPERTIES AUTORCC ON)
target_sources(tervalon_window PRIVATE ${TERVALON_DESKTOP_DIR}/tervalon.qrc)

# Windows has its own install and installer; the launcher, menu entry, icons,
# manual pages, systemd units and Debian package below are Linux's.
if(WIN32)
  include(${TERVALON_DESKTOP_DIR}/windows/Windows.cmake)
  return()
endif()

install(TARGETS tervalon RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS tervalon_window tervalon_keyring LIBRARY DESTINATION ${TERVALON_MODULE_INSTALL_DIR})
if(IS_ABSOLUTE "${CMAKE_INSTALL_BINDIR}")
  set(installedProgram "${CMAKE_INSTALL_BINDIR}/tervalon")
else()
  set(installedProgram "\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/tervalon")
endif()
# A stripped install (the package's) also drops the compiler's notes, as
# Debian's dh_strip does.
if(CMAKE_STRIP)
  install(CODE "if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                            \"\$ENV{DESTDIR}${installedProgram}\" COMMAND_ERROR_IS_FATAL ANY)
  endif()")
endif()
# Menu starts go through the launcher, which picks the working folder.
install(PROGRAMS ${TERVALON_DESKTOP_DIR}/tervalon-launch DESTINATION ${CMAKE_INSTALL_BINDIR})
# The same launcher beside the built program, as the install has it, so an
# autostart entry written by the program scripts/run starts can start it.
set(builtLauncher $<TARGET_FILE_DIR:tervalon>/tervalon-launch)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/tervalon-launch.stamp
  COMMAND ${CMAKE_COMMAND} -E copy ${TERVALON_DESKTOP_DIR}/tervalon-launch ${builtLauncher}
  COMMAND ${CMAKE_COMMAND} -E touch ${CMAKE_BINARY_DIR}/tervalon-launch.stamp
  DEPENDS ${TERVALON_DESKTOP_DIR}/tervalon-launch
  COMMENT "Putting the launcher beside the program"
  VERBATIM)
add_custom_target(tervalon_launcher DEPENDS ${CMAKE_BINARY_DIR}/tervalon-launch.stamp)
add_dependencies(tervalon tervalon_launcher)

configure_file(${TERVALON_DESKTOP_DIR}/InstallEntry.cmake.in
               ${TERVALON_DESKTOP_BINARY_DIR}/InstallEntry.cmake @ONLY)
install(SCRIPT ${TERVALON_DESKTOP_BINARY_DIR}/InstallEntry.cmake)

set(iconDir ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
install(FILES ${TERVALON_DESKTOP_DIR}/tervalon.svg DESTINATION ${iconDir}/scalable/apps)
foreach(size 16 32 48 64 128 256)
  install(FILES ${TERVALON_DESKTOP_DIR}/icons/${size}x${size}/tervalon.png
          DESTINATION ${iconDir}/${size}x${size}/apps)
endforeach()

# AppStream metadata for software centres; its id is the reverse-DNS form of
# the homepage's domain, and it names the menu entry above as its launchable.
set(TERVALON_APPSTREAM_ID com.example.tervalon)
install(FILES ${TERVALON_DESKTOP_DIR}/${TERVALON_APPSTREAM_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The copyright (Debian's machine-readable format), the changelog and the
# manual pages; the last two compressed as Debian wants them (gzip -9n: no
# name or time stamp inside, so the same sources give the same bytes).
find_program(TERVALON_GZIP gzip REQUIRED)
set(docDir ${CMAKE_INSTALL_DATADIR}/doc/tervalon)
set(gzipped)
foreach(name changelog tervalon.1 tervalon-launch.1)
  set(copy ${TERVALON_DESKTOP_BINARY_DIR}/gz/${name})
  add_custom_command(OUTPUT ${copy}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${TERVALON_DESKTOP_BINARY_DIR}/gz
    COMMAND ${CMAKE_COMMAND} -E copy ${TERVALON_DESKTOP_DIR}/${name} ${copy}
    COMMAND ${TERVALON_GZIP} -9nf ${copy}
    DEPENDS ${TERVALON_DESKTOP_DIR}/${name}
    COMMENT "Compressing ${name}"
    VERBATIM)
  list(APPEND gzipped ${copy}.gz)
endforeach()
add_custom_target(tervalon_gzipped ALL DEPENDS ${gzipped})
install(FILES ${TERVALON_DESKTOP_DIR}/copyright ${TERVALON_DESKTOP_BINARY_DIR}/gz/changelog.gz
        DESTINATION ${docDir})
install(FILES ${TERVALON_DESKTOP_BINARY_DIR}/gz/tervalon.1.gz
              ${TERVALON_DESKTOP_BINARY_DIR}/gz/tervalon-launch.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The systemd template units tervalon@.service: one for the user's own
# service manager (the window's profiles), one for the system's (a bot on a
# server, with its own dynamic user and state folder). Their ExecStart names
# /usr/bin/tervalon, where the package puts the program.
install(FILES ${TERVALON_DESKTOP_DIR}/systemd/user/tervalon@.service DESTINATION lib/systemd/user)
install(FILES ${TERVALON_DESKTOP_DIR}/systemd/system/tervalon@.service DESTINATION lib/systemd/system)

# Port 113 needs root or the capability on the installed file. The package's
# postinst (debian/tervalon.postinst) sets it; a plain install cannot (nor should it, unasked), so it
# says how.
install(CODE "message(STATUS \"Tervalon answers ident queries on port 113, which only root may open. \"
                             \"To let ${installedProgram} open it, run as root \"
                             \"(again after every install: the capability belongs to the file):\n\"
                             \"     setcap cap_net_bind_service=+ep ${installedProgram}\")")

# The Debian package is built by debhelper from debian/ (dpkg-buildpackage,
# as scripts/package-check does it), with these install rules.
