# Run by cpack after it has installed the tree into its staging folder and before it makes
# the package: takes the compiler's name and version (.comment) out of the program and the
# extension, as Debian's dh_strip does. cpack's own strip, which keeps the debug symbols
# apart, comes after this one and leaves that section.
foreach(file IN LISTS CPACK_CORVELIND_ELF_FILES)
  execute_process(COMMAND ${CPACK_CORVELIND_OBJCOPY} --remove-section=.comment
                          ${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/${file}
                  COMMAND_ERROR_IS_FATAL ANY)
endforeach()
