# Debian's hardening flags, as dpkg-buildflags gives them with every hardening
# feature on (DEB_BUILD_MAINT_OPTIONS=hardening=+all): stack protector, format
# checks, _FORTIFY_SOURCE, relro and bindnow. Only the hardening part is taken:
# optimisation and debug information stay the build type's, and no source path
# is mapped (that would make every worktree's objects differ for ccache).
# Optimised builds only: _FORTIFY_SOURCE wants optimisation, and the sanitizer
# build has checks of its own.
option(PW_HARDENING "Debian's hardening flags (dpkg-buildflags) in optimised builds" ON)
find_program(PW_DPKG_BUILDFLAGS dpkg-buildflags)

if(PW_HARDENING AND PW_DPKG_BUILDFLAGS AND NOT PW_SANITIZE
   AND NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
  foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
              ${PW_DPKG_BUILDFLAGS} --get ${kind}
      OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE
      RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "dpkg-buildflags --get ${kind} failed")
    endif()
    separate_arguments(flags UNIX_COMMAND "${flags}")
    list(FILTER flags EXCLUDE REGEX "^-(O|g)|prefix-map=")
    if(kind STREQUAL "LDFLAGS")
      add_link_options(${flags})
    else()
      add_compile_options(${flags})
    endif()
    list(APPEND PW_HARDENING_FLAGS ${flags})
  endforeach()
  list(REMOVE_DUPLICATES PW_HARDENING_FLAGS)
  message(STATUS "Hardening flags: ${PW_HARDENING_FLAGS}")
endif()
