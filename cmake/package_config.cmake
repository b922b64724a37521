# Read by cpack before it makes anything. The package is tied to its changelog: the top
# entry must be the version being packed (a new version adds an entry), and that entry's
# date is the time stamp of everything the packages hold, so that the same sources give the
# same bytes in any folder at any time. A SOURCE_DATE_EPOCH the environment gives wins.
if(NOT CPACK_CORVELIND_PARSECHANGELOG)
  message(FATAL_ERROR "dpkg-parsechangelog (dpkg-dev) was not found when the build was configured")
endif()
foreach(field Version Timestamp)
  execute_process(COMMAND ${CPACK_CORVELIND_PARSECHANGELOG} -l ${CPACK_CORVELIND_CHANGELOG} -S ${field}
                  OUTPUT_VARIABLE changelog_${field} OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
endforeach()
if(NOT changelog_Version STREQUAL CPACK_PACKAGE_VERSION)
  message(FATAL_ERROR "the changelog's top entry is version ${changelog_Version} but the package's is "
                      "${CPACK_PACKAGE_VERSION}: add an entry for ${CPACK_PACKAGE_VERSION} to ${CPACK_CORVELIND_CHANGELOG}")
endif()
if("$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  set(ENV{SOURCE_DATE_EPOCH} ${changelog_Timestamp})
endif()
