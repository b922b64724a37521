# Where an install puts the program and what it reads: GNUInstallDirs' folders, relative to
# the prefix, which `cmake --install --prefix` may still change. The program is built with
# one of them only, its resource folder as seen from its own folder, so the tree can move.
include(GNUInstallDirs)
foreach(dir BINDIR LIBEXECDIR DATADIR MANDIR DOCDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    message(FATAL_ERROR "CMAKE_INSTALL_${dir} is ${CMAKE_INSTALL_${dir}}: give it relative to the prefix, "
                        "since the installed program finds its files from its own folder")
  endif()
endforeach()
# The program in a folder of its own, since the web extension is loaded from beside it.
set(CORVELIND_INSTALL_PROGRAM_DIR ${CMAKE_INSTALL_LIBEXECDIR}/corvelind)
set(CORVELIND_INSTALL_RESOURCE_DIR ${CMAKE_INSTALL_DATADIR}/corvelind)
cmake_path(RELATIVE_PATH CORVELIND_INSTALL_RESOURCE_DIR BASE_DIRECTORY ${CORVELIND_INSTALL_PROGRAM_DIR}
           OUTPUT_VARIABLE CORVELIND_RESOURCE_DIR_FROM_PROGRAM)

# No file of an installed tree names the folders it was built in: __FILE__ and the debug
# information record paths below these two as relative ones.
add_compile_options(-ffile-prefix-map=${PROJECT_BINARY_DIR}=. -ffile-prefix-map=${PROJECT_SOURCE_DIR}=.)
