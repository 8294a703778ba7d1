# SPDX-License-Identifier: GPL-3.0-or-later
# Desktop integration: the window icon, `cmake --install` into the standard
# places (program, launcher, menu entry, icons, AppStream metadata, manual
# pages, copyright and changelog) and a Debian package by CPack.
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
# postinst sets it; a plain install cannot (nor should it, unasked), so it
# says how.
install(CODE "message(STATUS \"Tervalon answers ident queries on port 113, which only root may open. \"
                             \"To let ${installedProgram} open it, run as root \"
                             \"(again after every install: the capability belongs to the file):\n\"
                             \"     setcap cap_net_bind_service=+ep ${installedProgram}\")")

# The contact address and homepage that the about box shows (common/Product.h).
file(STRINGS ${CMAKE_SOURCE_DIR}/common/Product.h productLines REGEX "Author(Email|Homepage)\\[\\]")
foreach(line IN LISTS productLines)
  if(line MATCHES "AuthorEmail\\[\\] = \"([^\"]+)\"")
    set(TERVALON_CONTACT_EMAIL ${CMAKE_MATCH_1})
  elseif(line MATCHES "AuthorHomepage\\[\\] = \"([^\"]+)\"")
    set(TERVALON_HOMEPAGE https://${CMAKE_MATCH_1})
  endif()
endforeach()
if(NOT TERVALON_CONTACT_EMAIL OR NOT TERVALON_HOMEPAGE)
  message(FATAL_ERROR "common/Product.h: AuthorEmail or AuthorHomepage not found")
endif()

# Debian package: `cpack -G DEB` in the build folder.
set(TERVALON_MAINTAINER "Tervalon <${TERVALON_CONTACT_EMAIL}>")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tervalon)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Tervalon)
set(CPACK_PACKAGE_CONTACT ${TERVALON_MAINTAINER})
set(CPACK_PACKAGE_HOMEPAGE_URL ${TERVALON_HOMEPAGE})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "small desktop IRC bot")
# Lines of at most 80 columns (lintian), as the control file shows them.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Tervalon keeps profiles naming an IRC server, a nickname and a channel.\n"
    "Online, it registers, answers the server's pings and ident query, joins\n"
    "the channel and answers !info and commands defined by the user.\n"
    "It also runs without a window, as a systemd service (tervalon@.service,\n"
    "for the user or the system), one process per profile.\n"
    "\n"
    "The package lets the program open the ident port (113) without root:\n"
    "its postinst gives it the capability cap_net_bind_service with setcap.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${TERVALON_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries come from dpkg-shlibdeps (package dpkg-dev); Qt's platform
# plugins and the keyring's libsecret are loaded at run time, so no library
# names them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, libsecret-1-0")
# setcap, for the postinst; a keyring to keep the account password in.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libcap2-bin, gnome-keyring | kwalletmanager")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${TERVALON_DESKTOP_DIR}/postinst)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
