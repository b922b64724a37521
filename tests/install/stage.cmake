# Installs what this build made into a fresh stage, as a packager would: DESTDIR, and a prefix
# other than the configured one (/usr for /usr/local), given only at install time.
file(REMOVE_RECURSE ${STAGE})
execute_process(COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${STAGE} ${CMAKE_COMMAND} --install ${BINARY} --prefix /usr
  RESULT_VARIABLE installed OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT installed EQUAL 0)
  message(FATAL_ERROR "cmake --install failed:\n${output}")
endif()
message(STATUS "${output}")
