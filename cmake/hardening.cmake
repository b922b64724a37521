# Debian's hardening in every optimized build: the flags dpkg-buildflags gives with
# hardening=+all (fortify, stack protector, relro, bindnow; PIE is the compiler's default),
# and its -g, so that a package's debug symbols can be kept apart. The build type keeps its
# own optimization level and the paths are mapped in install_dirs.cmake, so -O2 and the
# prefix maps are left out. A packager's DEB_BUILD_MAINT_OPTIONS comes after ours and wins.
# The tests and the benchmarks run the same flags as the package ships. Not in the fuzz
# build, whose sanitizers check memory themselves.
find_program(CORVELIND_DPKG_BUILDFLAGS dpkg-buildflags)
if(CORVELIND_FUZZ)
  return()
elseif(NOT CORVELIND_DPKG_BUILDFLAGS)
  message(STATUS "dpkg-buildflags not found (dpkg-dev): the build takes no hardening flags")
  return()
endif()

foreach(kind CPPFLAGS CFLAGS CXXFLAGS LDFLAGS)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env
      "DEB_BUILD_MAINT_OPTIONS=hardening=+all reproducible=-fixfilepath,-fixdebugpath $ENV{DEB_BUILD_MAINT_OPTIONS}"
      DEB_CFLAGS_MAINT_STRIP=-O2 DEB_CXXFLAGS_MAINT_STRIP=-O2
      ${CORVELIND_DPKG_BUILDFLAGS} --get ${kind}
    OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  separate_arguments(CORVELIND_DEB_${kind} UNIX_COMMAND "${flags}")
endforeach()
message(STATUS "Hardening of optimized builds (dpkg-buildflags): ${CORVELIND_DEB_CPPFLAGS};${CORVELIND_DEB_CXXFLAGS};"
               "${CORVELIND_DEB_LDFLAGS}")

# _FORTIFY_SOURCE needs the optimizer: a Debug build takes none of them.
set(optimized "$<CONFIG:Release,RelWithDebInfo,MinSizeRel>")
add_compile_options(
  "$<${optimized}:${CORVELIND_DEB_CPPFLAGS}>"
  "$<$<AND:${optimized},$<COMPILE_LANGUAGE:C>>:${CORVELIND_DEB_CFLAGS}>"
  "$<$<AND:${optimized},$<COMPILE_LANGUAGE:CXX>>:${CORVELIND_DEB_CXXFLAGS}>")
add_link_options("$<${optimized}:${CORVELIND_DEB_LDFLAGS}>")
