# What the Windows cross build adds (included from the top CMakeLists.txt when
# the toolchain targets Windows).

# Every binary carries its C and C++ runtime and winpthread (-static), so it
# imports only the system's own DLLs (tests/windows checks the import tables).
add_link_options(-static -static-libgcc -static-libstdc++)
# <windows.h> without its min/max macros and the rarely used parts.
add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX UNICODE _UNICODE _WIN32_WINNT=0x0601)

# Cross-built programs run under Wine in a 32-bit prefix of the build folder's
# own (made on first use): PW_WINE_RUN program.exe [arguments].
set(PW_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
set(PW_WINE_RUN ${CMAKE_BINARY_DIR}/wine-run)
set(PW_WINE_KEEP_DISPLAY OFF)
configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-run.in ${PW_WINE_RUN}
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                WORLD_READ WORLD_EXECUTE
               @ONLY)
# Programs that show windows: the same on the caller's DISPLAY, in a prefix of
# their own (PW_WINE_RUN_WINDOW program.exe [arguments]).
set(PW_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix-window)
set(PW_WINE_RUN_WINDOW ${CMAKE_BINARY_DIR}/wine-run-window)
set(PW_WINE_KEEP_DISPLAY ON)
configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-run.in ${PW_WINE_RUN_WINDOW}
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                WORLD_READ WORLD_EXECUTE
               @ONLY)
set(PW_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)

if(PW_BUILD_TESTS)
  enable_testing()
  # GoogleTest for the target, from Debian's source package (googletest).
  set(PW_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's source tree")
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  # Its own CMake files name the targets GTest::gtest, GTest::gmock, ...
  add_subdirectory(${PW_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
endif()
