# Makes the Debian package of this build's install tree with cpack, as the README's Install
# section does, into OUT with the package of its debug symbols, and unpacks both there for
# the checks of package_check.cmake.
file(REMOVE_RECURSE ${OUT})
execute_process(COMMAND ${CPACK} -G DEB -B ${OUT} --config ${BINARY}/CPackConfig.cmake
  RESULT_VARIABLE made OUTPUT_VARIABLE output ERROR_VARIABLE output)
file(GLOB package ${OUT}/*.deb)
file(GLOB symbols ${OUT}/*.ddeb)
if(NOT made EQUAL 0 OR NOT package OR NOT symbols)
  message(FATAL_ERROR "cpack -G DEB made no package and no debug symbols' package:\n${output}")
endif()
foreach(made IN ITEMS "${package};tree" "${symbols};symbols")
  list(GET made 0 file)
  list(GET made 1 folder)
  execute_process(COMMAND dpkg-deb -x ${file} ${OUT}/${folder} COMMAND_ERROR_IS_FATAL ANY)
endforeach()
message(STATUS "${output}")
