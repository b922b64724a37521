# Makes the Debian package of this build's install tree and reads its control fields: the
# libraries the program links (found by dpkg-shlibdeps) and what it loads or runs by name
# (libcurl, xdg-open), which no tool can find, are both among its Depends; no install record.
file(REMOVE_RECURSE ${OUT})
execute_process(COMMAND ${CPACK} -G DEB -B ${OUT} --config ${BINARY}/CPackConfig.cmake
  RESULT_VARIABLE made OUTPUT_VARIABLE output ERROR_VARIABLE output)
file(GLOB package ${OUT}/*.deb)
if(NOT made EQUAL 0 OR NOT package)
  message(FATAL_ERROR "cpack -G DEB failed:\n${output}")
endif()
execute_process(COMMAND dpkg-deb -f ${package} Depends OUTPUT_VARIABLE depends OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND dpkg-deb -c ${package} OUTPUT_VARIABLE contents)
file(REMOVE_RECURSE ${OUT})
message(STATUS "Depends: ${depends}")
foreach(wanted libcurl4 xdg-utils libwebkit2gtk-4.1-0 libgtk-3-0 libsodium23)
  if(NOT depends MATCHES "(^|, )${wanted}( |,|$)")
    message(FATAL_ERROR "the package does not depend on ${wanted}: Depends: ${depends}")
  endif()
endforeach()
if(contents MATCHES "corvelind-install\\.json")
  message(FATAL_ERROR "the package ships an install record, so the installed shell would update itself:\n${contents}")
endif()
