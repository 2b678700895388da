# Makes the Windows installer and the zip from one staged install tree:
#   cmake -DBUILD_DIR=... -DWORK_DIR=... -DVERSION=... -DMAKENSIS=... -DNSI=...
#         -DSETUP=.../pagewright-setup-V.exe -DZIP=.../pagewright-V-win32.zip [-DICON=...]
#         -P make-installer.cmake
# 1. cmake --install BUILD_DIR into WORK_DIR/stage;
# 2. the product folder WORK_DIR/pagewright-V-win32: the programs and libraries
#    of the tree's bin/ at its top (where Windows looks for a program's DLLs
#    and where the command prompt opens), any other folder as it lies;
# 3. WORK_DIR/files.nsh: what the installer copies and its uninstaller deletes,
#    file by file, and the product's size;
# 4. makensis writes SETUP, and the zip holds the product folder.
cmake_minimum_required(VERSION 3.25)
foreach(var BUILD_DIR WORK_DIR VERSION MAKENSIS NSI SETUP ZIP)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "make-installer.cmake: ${var} is not given")
  endif()
endforeach()

set(stage ${WORK_DIR}/stage)
set(product_name pagewright-${VERSION}-win32)
set(product ${WORK_DIR}/${product_name})
file(REMOVE_RECURSE ${WORK_DIR})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${stage}
  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)

# The product folder. Only what a Windows machine runs belongs in it: a static
# or import library in the tree is an install rule's mistake.
file(GLOB_RECURSE staged LIST_DIRECTORIES false RELATIVE ${stage} ${stage}/*)
list(SORT staged)
if(NOT staged)
  message(FATAL_ERROR "make-installer.cmake: ${BUILD_DIR} installs nothing")
endif()
set(files)
foreach(path ${staged})
  if(path MATCHES "\\.(a|lib)$")
    message(FATAL_ERROR "make-installer.cmake: the install tree holds a build-time library: ${path}")
  endif()
  string(REGEX REPLACE "^bin/" "" relative ${path})
  if(relative IN_LIST files)
    message(FATAL_ERROR "make-installer.cmake: ${relative} is installed twice")
  endif()
  get_filename_component(folder ${product}/${relative} DIRECTORY)
  file(COPY ${stage}/${path} DESTINATION ${folder})
  list(APPEND files ${relative})
endforeach()

# The lists for the installer: files grouped by folder for the copy; deleted
# one by one, then each folder it made, the deepest first, if empty.
set(size 0)
set(install_lines)
set(uninstall_lines)
set(folders)
set(current_folder "-") # no folder yet
foreach(relative ${files})
  file(SIZE ${product}/${relative} bytes)
  math(EXPR size "${size} + ${bytes}")
  get_filename_component(folder ${relative} DIRECTORY)
  string(REPLACE "/" "\\" windows_relative ${relative})
  string(REPLACE "/" "\\" windows_folder "${folder}")
  if(NOT "${folder}" STREQUAL "${current_folder}")
    if(folder STREQUAL "")
      list(APPEND install_lines "  SetOutPath \"$INSTDIR\"")
    else()
      list(APPEND install_lines "  SetOutPath \"$INSTDIR\\${windows_folder}\"")
      # Every level of the folder, so that each is removed when empty.
      set(level ${folder})
      while(level)
        list(APPEND folders ${level})
        get_filename_component(level ${level} DIRECTORY)
      endwhile()
    endif()
    set(current_folder "${folder}")
  endif()
  list(APPEND install_lines "  File \"${product}/${relative}\"")
  list(APPEND uninstall_lines "  Delete \"$INSTDIR\\${windows_relative}\"")
endforeach()
list(REMOVE_DUPLICATES folders)
list(SORT folders ORDER DESCENDING) # a folder after the folders inside it
foreach(folder ${folders})
  string(REPLACE "/" "\\" windows_folder ${folder})
  list(APPEND uninstall_lines "  RMDir \"$INSTDIR\\${windows_folder}\"")
endforeach()
math(EXPR size_kb "(${size} + 1023) / 1024")
list(JOIN install_lines "\n" install_text)
list(JOIN uninstall_lines "\n" uninstall_text)
file(WRITE ${WORK_DIR}/files.nsh
  "; Made by make-installer.cmake from ${product}.\n"
  "!define PRODUCT_KB ${size_kb}\n"
  "!macro InstallFiles\n${install_text}\n!macroend\n"
  "!macro UninstallFiles\n${uninstall_text}\n!macroend\n")
# The installed file set, one relative path a line, for the tests.
list(JOIN files "\n" listing)
file(WRITE ${WORK_DIR}/files.txt "${listing}\n")

set(icon_define)
if(ICON)
  set(icon_define -DICON=${ICON})
endif()
execute_process(COMMAND ${MAKENSIS} -V2 -NOCD ${icon_define}
    -DVERSION=${VERSION} -DPRODUCT_DIR=${product} -DFILES_NSH=${WORK_DIR}/files.nsh
    -DOUT_FILE=${SETUP} ${NSI}
  COMMAND_ERROR_IS_FATAL ANY)

file(REMOVE ${ZIP})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${ZIP} --format=zip ${product_name}
  WORKING_DIRECTORY ${WORK_DIR} COMMAND_ERROR_IS_FATAL ANY)
