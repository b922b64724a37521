# Run by cpack once it has made the packages, on the debug symbols' package, which CPack 3.25
# makes unlike Debian's own: its md5sums name the staging folder's absolute paths (so dpkg
# could verify none of them), its debug files keep the binaries' execute bits, and it has no
# documentation folder. The package is unpacked, its md5sums made relative to its root, its
# files made 0644, its /usr/share/doc/corvelind-dbgsym a link to corvelind's (which it
# depends on) as debhelper makes it, and packed again.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "\\.ddeb$")
    continue()
  endif()
  set(unpacked ${CPACK_TOPLEVEL_DIRECTORY}/dbgsym-repack)
  file(REMOVE_RECURSE ${unpacked})
  execute_process(COMMAND dpkg-deb --raw-extract ${package} ${unpacked} COMMAND_ERROR_IS_FATAL ANY)
  file(READ ${unpacked}/DEBIAN/md5sums sums)
  string(REGEX REPLACE "([0-9a-f]+  )/[^\n]*-dbgsym/" "\\1" sums "${sums}")
  file(WRITE ${unpacked}/DEBIAN/md5sums "${sums}")
  file(GLOB_RECURSE debug_files ${unpacked}/usr/lib/debug/*.debug)
  file(CHMOD ${debug_files} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  file(MAKE_DIRECTORY ${unpacked}/usr/share/doc)
  file(CREATE_LINK ${CPACK_PACKAGE_NAME} ${unpacked}/usr/share/doc/${CPACK_PACKAGE_NAME}-dbgsym SYMBOLIC)
  execute_process(COMMAND dpkg-deb --root-owner-group --build ${unpacked} ${package}
                  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE ${unpacked})
endforeach()
