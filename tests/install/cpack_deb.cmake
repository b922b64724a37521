# Runs a cpack -G DEB command (COMMAND ...) in `folder`, which makes its packages in `into`,
# and answers the .deb and the .ddeb, or stops with what cpack said.
function(cpack_deb folder into out_var)
  cmake_parse_arguments(PARSE_ARGV 3 arg "" "" "COMMAND")
  file(GLOB old ${into}/*.deb ${into}/*.ddeb)
  if(old)
    file(REMOVE ${old})
  endif()
  execute_process(COMMAND ${arg_COMMAND} WORKING_DIRECTORY ${folder}
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  file(GLOB deb ${into}/*.deb)
  file(GLOB ddeb ${into}/*.ddeb)
  if(NOT status EQUAL 0 OR NOT deb OR NOT ddeb)
    message(FATAL_ERROR "cpack -G DEB in ${folder} made no package and no debug symbols' package:\n${out}")
  endif()
  message(STATUS "${out}")
  set(${out_var} ${deb} ${ddeb} PARENT_SCOPE)
endfunction()
