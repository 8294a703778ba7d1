# SPDX-License-Identifier: GPL-3.0-or-later
# The Windows build's tests run under Wine: each test program through
# wine-run (made here from wine-run.in), in one Wine prefix of the build's own
# that the CTest fixture "wine" makes before the tests and ends after them.
# Included from tests/CMakeLists.txt in a Windows build.
find_program(TERVALON_WINE wine REQUIRED)
set(TERVALON_WINE_ROOT ${CMAKE_BINARY_DIR}/wine CACHE PATH "The Wine prefix and HOME of the Windows tests")
# Qt6_DIR is <prefix>/lib/cmake/Qt6.
get_filename_component(TERVALON_QT_PLUGINS ${Qt6_DIR}/../../../plugins ABSOLUTE)
add_executable(tervalon_wine_keeper ${CMAKE_CURRENT_LIST_DIR}/wine-keeper.cpp)
set(TERVALON_WINE_KEEPER Z:${CMAKE_CURRENT_BINARY_DIR}/tervalon_wine_keeper.exe)
configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-run.in ${CMAKE_BINARY_DIR}/wine-run @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run)

# The libraries the test programs link, and the keyring module's, beside the
# modules: the module is loaded with its own folder searched, never WINEPATH.
set(libraries)
foreach(library Qt6::Core Qt6::Network Qt6::Test Qt6Keychain::Qt6Keychain)
  list(APPEND libraries $<TARGET_FILE:${library}>)
endforeach()
add_custom_target(tervalon_wine_libraries ALL
                  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${libraries} ${TERVALON_MINGW_RUNTIME} ${CMAKE_BINARY_DIR}
                  COMMAND_EXPAND_LISTS VERBATIM)

add_test(NAME wine_start COMMAND ${CMAKE_BINARY_DIR}/wine-run --start)
set_tests_properties(wine_start PROPERTIES FIXTURES_SETUP wine TIMEOUT 120)
add_test(NAME wine_stop COMMAND ${CMAKE_BINARY_DIR}/wine-run --stop)
set_tests_properties(wine_stop PROPERTIES FIXTURES_CLEANUP wine TIMEOUT 60)
