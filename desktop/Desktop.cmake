# Desktop integration: the window icon, `cmake --install` into the standard
# places (program, launcher, menu entry, icons) and a Debian package by CPack.
# Included from the top-level CMakeLists.txt after the program is defined.
include(GNUInstallDirs)

set(TERVALON_DESKTOP_DIR ${CMAKE_CURRENT_LIST_DIR})
set(TERVALON_DESKTOP_BINARY_DIR ${CMAKE_BINARY_DIR}/desktop)

# The icon as a resource of the program, for QApplication::setWindowIcon.
set_target_properties(tervalon PROPERTIES AUTORCC ON)
target_sources(tervalon PRIVATE ${TERVALON_DESKTOP_DIR}/tervalon.qrc)

install(TARGETS tervalon RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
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

# Debian package: `cpack -G DEB` in the build folder.
set(TERVALON_MAINTAINER "Tervalon maintainers <maintainers@tervalon.invalid>"
    CACHE STRING "Maintainer field of the Debian package")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tervalon)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Tervalon)
set(CPACK_PACKAGE_CONTACT ${TERVALON_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "small desktop IRC bot")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Tervalon keeps profiles naming an IRC server, a nickname and a channel. "
    "Online, it registers, answers the server's pings and ident query, joins "
    "the channel and answers !info and commands defined by the user.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${TERVALON_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries come from dpkg-shlibdeps (package dpkg-dev); Qt's platform
# plugins are loaded at run time, so no library names them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS qt6-qpa-plugins)
include(CPack)
