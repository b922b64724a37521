# The README's Install recipe in a copy of the source tree, and what its packages must hold.
#   STEP=build:   copies SOURCE to COPY, configures and builds it there as the README
#                 does, in an environment that sets no time (no SOURCE_DATE_EPOCH).
#   STEP=compare: packs each copy of FIRST and SECOND in its build folder, a while apart, and
#                 wants the same bytes, every time stamp the changelog's date.
#   STEP=given:   packs FIRST with SOURCE_DATE_EPOCH given and wants that time in the package.
# LAUNCHER is the compiler launcher (ccache) of the test build, when it has one: each copy
# then keeps cache entries of its own, made in its own folder (the folders are hashed, no
# base folder is stripped), so no copy can take another's objects for its own.
set(readme_options -DCMAKE_BUILD_TYPE=Release -DCORVELIND_TESTS=OFF -DCORVELIND_BENCHMARKS=OFF)
set(quiet_env ${CMAKE_COMMAND} -E env --unset=SOURCE_DATE_EPOCH --unset=CMAKE_C_COMPILER_LAUNCHER
              --unset=CMAKE_CXX_COMPILER_LAUNCHER --unset=CCACHE_NOHASHDIR CCACHE_HASHDIR=1 CCACHE_BASEDIR=)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status EQUAL 0)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "${command} failed (${status}):\n${out}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

include(${CMAKE_CURRENT_LIST_DIR}/cpack_deb.cmake)

# Makes the packages of the copy whose build folder is `build`, as the README does (cpack
# in that folder), or in `into` when given; answers the .deb and the .ddeb.
function(pack build out_var)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "INTO" "ENV")
  set(into ${build})
  set(elsewhere)
  if(arg_INTO)
    set(into ${arg_INTO})
    set(elsewhere -B ${arg_INTO})
  endif()
  cpack_deb(${build} ${into} made COMMAND ${quiet_env} ${arg_ENV} ${CPACK} -G DEB ${elsewhere})
  set(${out_var} ${made} PARENT_SCOPE)
endfunction()

# Every time stamp a package holds: its ar members' and every entry's of its two tar files.
function(expect_times package epoch)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env TZ=UTC0 ar tv ${package} OUTPUT_VARIABLE members)
  file(REMOVE_RECURSE ${WORK}/members)
  file(MAKE_DIRECTORY ${WORK}/members)
  run(ar x ${package} WORKING_DIRECTORY ${WORK}/members)
  file(GLOB tars ${WORK}/members/*.tar.*)
  set(times)
  foreach(tar IN LISTS tars)
    run(tar --list --verbose --full-time --utc -f ${tar})
    string(REGEX MATCHALL " [0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9] [0-9:]+ " found "${out}")
    list(APPEND times ${found})
  endforeach()
  list(TRANSFORM times STRIP)
  list(REMOVE_DUPLICATES times)
  execute_process(COMMAND date -u -d @${epoch} "+%Y-%m-%d %H:%M:%S" OUTPUT_VARIABLE date OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT times STREQUAL date)
    message(FATAL_ERROR "${package} holds times other than ${date} (${epoch}):${times}")
  endif()
  execute_process(COMMAND date -u -d @${epoch} "+%b %e %H:%M %Y" OUTPUT_VARIABLE ar_date OUTPUT_STRIP_TRAILING_WHITESPACE)
  string(REGEX MATCHALL "[A-Z][a-z][a-z] [ 0-9][0-9] [0-9][0-9]:[0-9][0-9] [0-9]+" ar_times "${members}")
  list(REMOVE_DUPLICATES ar_times)
  if(NOT ar_times STREQUAL ar_date)
    message(FATAL_ERROR "${package}'s members are not dated ${ar_date}:\n${members}")
  endif()
endfunction()

if(STEP STREQUAL "build")
  set(copy ${COPY})
  file(REMOVE_RECURSE ${copy})
  file(MAKE_DIRECTORY ${copy})
  # The source tree without its build folders (those that hold a CMakeCache.txt) and .git.
  file(GLOB top RELATIVE ${SOURCE} ${SOURCE}/*)
  foreach(entry IN LISTS top)
    if(entry STREQUAL ".git" OR EXISTS ${SOURCE}/${entry}/CMakeCache.txt)
      continue()
    endif()
    file(COPY ${SOURCE}/${entry} DESTINATION ${copy})
  endforeach()
  set(launch)
  if(LAUNCHER)
    set(launch -DCMAKE_C_COMPILER_LAUNCHER=${LAUNCHER} -DCMAKE_CXX_COMPILER_LAUNCHER=${LAUNCHER})
  endif()
  run(${quiet_env} ${CMAKE_COMMAND} -S ${copy} -B ${copy}/build-release ${readme_options} ${launch})
  run(${quiet_env} ${CMAKE_COMMAND} --build ${copy}/build-release -j6)

elseif(STEP STREQUAL "compare")
  pack(${FIRST}/build-release first)
  pack(${SECOND}/build-release second)
  execute_process(COMMAND dpkg-parsechangelog -l ${FIRST}/dist/changelog -S Timestamp OUTPUT_VARIABLE epoch
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  foreach(i RANGE 1)
    list(GET first ${i} a)
    list(GET second ${i} b)
    file(SHA256 ${a} sum_a)
    file(SHA256 ${b} sum_b)
    message(STATUS "${sum_a}  ${a}\n${sum_b}  ${b}")
    if(NOT sum_a STREQUAL sum_b)
      message(FATAL_ERROR "the same sources packed in two folders give different bytes:\n${sum_a}  ${a}\n${sum_b}  ${b}")
    endif()
    expect_times(${a} ${epoch})
  endforeach()

elseif(STEP STREQUAL "given")
  set(epoch 1700000000)
  pack(${FIRST}/build-release given INTO ${WORK}/packages ENV SOURCE_DATE_EPOCH=${epoch})
  foreach(package IN LISTS given)
    expect_times(${package} ${epoch})
  endforeach()

else()
  message(FATAL_ERROR "no such step: ${STEP}")
endif()
