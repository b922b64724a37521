# Makes the Debian package of this build's install tree with cpack, as the README's Install
# section does, into OUT with the package of its debug symbols, and unpacks both there for
# the checks of package_check.cmake.
include(${CMAKE_CURRENT_LIST_DIR}/cpack_deb.cmake)
file(REMOVE_RECURSE ${OUT})
cpack_deb(${BINARY} ${OUT} made COMMAND ${CPACK} -G DEB -B ${OUT} --config ${BINARY}/CPackConfig.cmake)
foreach(folder IN ITEMS tree symbols)
  list(POP_FRONT made file)
  execute_process(COMMAND dpkg-deb -x ${file} ${OUT}/${folder} COMMAND_ERROR_IS_FATAL ANY)
endforeach()
