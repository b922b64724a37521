# Read by cpack before it makes anything: the time stamp of everything the packages hold is
# the date of the changelog's top entry, so that the same sources give the same bytes in any
# folder at any time. A SOURCE_DATE_EPOCH the environment gives wins.
if(NOT CPACK_CORVELIND_PARSECHANGELOG)
  message(FATAL_ERROR "dpkg-parsechangelog (dpkg-dev) was not found when the build was configured")
endif()
execute_process(COMMAND ${CPACK_CORVELIND_PARSECHANGELOG} -l ${CPACK_CORVELIND_CHANGELOG} -S Timestamp
                OUTPUT_VARIABLE changelog_Timestamp OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
if("$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  set(ENV{SOURCE_DATE_EPOCH} ${changelog_Timestamp})
endif()
