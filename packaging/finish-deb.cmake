# Run by CPack after it made the package (CPACK_POST_BUILD_SCRIPTS): puts the
# package together again as Debian's own tools would have made it.
#  - CPack's DEB generator gives every package with a shared library below
#    /usr/lib a postinst and postrm that call ldconfig. Ours are private
#    libraries in /usr/lib/pagewright, which the linker's cache never lists:
#    the two scripts go (and nothing else may be in them).
#  - CPack strips the binaries but leaves the compilers' .comment sections in
#    them: they go too, and md5sums is written anew.
find_program(OBJCOPY NAMES objcopy REQUIRED)
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  if(NOT deb MATCHES "\\.deb$")
    continue()
  endif()
  set(tree "${deb}.tree")
  file(REMOVE_RECURSE "${tree}")
  execute_process(COMMAND dpkg-deb --raw-extract "${deb}" "${tree}" COMMAND_ERROR_IS_FATAL ANY)

  foreach(script postinst postrm)
    if(NOT EXISTS "${tree}/DEBIAN/${script}")
      continue()
    endif()
    file(READ "${tree}/DEBIAN/${script}" text)
    string(REGEX REPLACE "#[^\n]*\n" "" code "${text}")
    string(REGEX REPLACE "set -e|ldconfig|if \\[ \"\\$1\" = \"(configure|remove)\" \\]; then|fi|[ \t\n]"
           "" code "${code}")
    if(NOT code STREQUAL "")
      message(FATAL_ERROR "${script} does more than call ldconfig:\n${text}")
    endif()
    file(REMOVE "${tree}/DEBIAN/${script}")
  endforeach()

  file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${tree}" "${tree}/*")
  list(FILTER files EXCLUDE REGEX "^DEBIAN/")
  list(SORT files)
  set(md5sums "")
  foreach(file IN LISTS files)
    if(NOT IS_SYMLINK "${tree}/${file}")
      file(READ "${tree}/${file}" magic LIMIT 4 HEX)
      if(magic STREQUAL "7f454c46") # ELF
        execute_process(COMMAND ${OBJCOPY} --remove-section=.comment "${tree}/${file}"
                        COMMAND_ERROR_IS_FATAL ANY)
      endif()
      file(MD5 "${tree}/${file}" sum)
      string(APPEND md5sums "${sum}  ${file}\n")
    endif()
  endforeach()
  file(WRITE "${tree}/DEBIAN/md5sums" "${md5sums}")

  execute_process(COMMAND dpkg-deb --root-owner-group --build "${tree}" "${deb}"
                  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE "${tree}")
endforeach()
