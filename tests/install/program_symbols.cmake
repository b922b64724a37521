# The program holds nothing of the test seams or the headless backend, which the test binaries
# link in place of the system's edge: no symbol of theirs. Read with nm, as the linker left the
# file; a test binary read the same way must show them, and the program its own machinery, so
# that the check cannot pass by reading nothing.
set(kSeam "platform::(testing|headless|seams)::|TestBackend")

function(symbols_of binary out)
  execute_process(COMMAND ${NM} --demangle ${binary} RESULT_VARIABLE read OUTPUT_VARIABLE symbols ERROR_VARIABLE error)
  if(NOT read EQUAL 0)
    message(FATAL_ERROR "nm could not read ${binary}: ${error}")
  endif()
  set(${out} "${symbols}" PARENT_SCOPE)
endfunction()

symbols_of(${PROGRAM} program)
if(NOT program MATCHES "platform::AppCore::build_window")
  message(FATAL_ERROR "${PROGRAM} shows no symbol of the machinery: nm read nothing of use")
endif()
string(REGEX MATCHALL "[^\n]*(${kSeam})[^\n]*" found "${program}")
if(found)
  list(JOIN found "\n" lines)
  message(FATAL_ERROR "the program holds test seams:\n${lines}")
endif()

symbols_of(${TEST_BINARY} tests)
if(NOT tests MATCHES "platform::testing::set_clock" OR NOT tests MATCHES "platform::headless::HeadlessBackend")
  message(FATAL_ERROR "${TEST_BINARY} shows no test seam: the pattern would miss one in the program")
endif()
