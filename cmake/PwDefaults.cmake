# Warnings are errors in our own code.
function(pw_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
endfunction()

# A shared library that exports only what its version script lists.
function(pw_export_only target map_file)
  set_target_properties(${target} PROPERTIES
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    LINK_DEPENDS ${map_file})
  target_link_options(${target} PRIVATE "-Wl,--version-script=${map_file}")
endfunction()

# A GoogleTest executable registered with CTest. PROPERTIES (name value ...)
# are set on every test it holds, besides the LABELS. In the Windows build the
# suite is one test run under Wine, with WINE_ARGS.
function(pw_gtest name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS;PROPERTIES;WINE_ARGS;WINE_RUNNER" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  pw_defaults(${name})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/common)
  if(WIN32)
    # One CTest test per suite under Wine: starting Wine for every case would
    # cost more than the cases. WINE_ARGS go to the suite there; WINE_RUNNER
    # (a command and its arguments) runs it instead of PW_WINE_RUN.
    if(NOT T_WINE_RUNNER)
      set(T_WINE_RUNNER ${PW_WINE_RUN})
    endif()
    add_test(NAME ${name} COMMAND ${T_WINE_RUNNER} $<TARGET_FILE:${name}> ${T_WINE_ARGS})
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS};wine" ${T_PROPERTIES})
    return()
  endif()
  include(GoogleTest)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
                       PROPERTIES LABELS "${T_LABELS}" ${T_PROPERTIES})
endfunction()

# Once installed, the shared libraries (and pwregsvr) lie in lib/pagewright/
# beside each other: their RUNPATH is $ORIGIN. Run after every area is added.
function(pw_install_layout)
  set(folders ${PROJECT_SOURCE_DIR})
  while(folders)
    list(POP_FRONT folders folder)
    get_property(subfolders DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
    list(APPEND folders ${subfolders})
    get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target ${targets})
      get_target_property(type ${target} TYPE)
      if(type STREQUAL "SHARED_LIBRARY" OR type STREQUAL "MODULE_LIBRARY"
         OR target STREQUAL "pwregsvr")
        set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN")
      endif()
    endforeach()
  endwhile()
endfunction()
