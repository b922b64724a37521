# Configures the source tree afresh with no options but the GTK backend left out (it changes
# nothing here and saves the time), and fails unless the update service's test settings
# are off: a program built from a plain configure must not take updates from the environment.
file(REMOVE_RECURSE ${BINARY})
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${BINARY} -DCORVELIND_GTK=OFF
  RESULT_VARIABLE configured OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT configured EQUAL 0)
  message(FATAL_ERROR "the plain configure failed:\n${output}")
endif()
file(STRINGS ${BINARY}/CMakeCache.txt hooks REGEX "^CORVELIND_TEST_HOOKS:")
file(STRINGS ${BINARY}/CMakeCache.txt tests REGEX "^CORVELIND_TESTS:")
file(REMOVE_RECURSE ${BINARY})
if(NOT tests STREQUAL "CORVELIND_TESTS:BOOL=ON")
  message(FATAL_ERROR "a plain configure should build the tests, and has ${tests}")
endif()
if(NOT hooks STREQUAL "CORVELIND_TEST_HOOKS:BOOL=OFF")
  message(FATAL_ERROR "a plain configure turns the update service's test settings on: ${hooks}")
endif()
