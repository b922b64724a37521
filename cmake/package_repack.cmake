# Run by cpack once it has made the packages: each is unpacked, mended and packed again with
# dpkg-deb, which clamps every time stamp to SOURCE_DATE_EPOCH (package_config.cmake).
# CPack 3.25 counts a link as the file it points to, so Installed-Size is made again as dpkg
# counts it: each file in KiB rounded up, and one for each folder and link. The debug
# symbols' package CPack makes unlike Debian's own: its md5sums name the staging folder's
# absolute paths (so dpkg could verify none of them), its debug files keep the binaries'
# execute bits, and it has no documentation folder. Its md5sums are made relative to its
# root, its files 0644, and its /usr/share/doc/corvelind-dbgsym a link to corvelind's (which
# it depends on) as debhelper makes it.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  set(unpacked ${CPACK_TOPLEVEL_DIRECTORY}/repack)
  file(REMOVE_RECURSE ${unpacked})
  execute_process(COMMAND dpkg-deb --raw-extract ${package} ${unpacked} COMMAND_ERROR_IS_FATAL ANY)

  if(package MATCHES "\\.ddeb$")
    file(READ ${unpacked}/DEBIAN/md5sums sums)
    string(REGEX REPLACE "([0-9a-f]+  )/[^\n]*-dbgsym/" "\\1" sums "${sums}")
    file(WRITE ${unpacked}/DEBIAN/md5sums "${sums}")
    file(GLOB_RECURSE debug_files ${unpacked}/usr/lib/debug/*.debug)
    file(CHMOD ${debug_files} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    file(MAKE_DIRECTORY ${unpacked}/usr/share/doc)
    file(CREATE_LINK ${CPACK_PACKAGE_NAME} ${unpacked}/usr/share/doc/${CPACK_PACKAGE_NAME}-dbgsym SYMBOLIC)
  endif()

  set(kib 1)  # the root folder
  file(GLOB_RECURSE entries LIST_DIRECTORIES true RELATIVE ${unpacked} ${unpacked}/*)
  foreach(entry IN LISTS entries)
    if(entry MATCHES "^DEBIAN(/|$)")
      continue()
    elseif(IS_SYMLINK ${unpacked}/${entry} OR IS_DIRECTORY ${unpacked}/${entry})
      math(EXPR kib "${kib} + 1")
    else()
      file(SIZE ${unpacked}/${entry} bytes)
      math(EXPR kib "${kib} + (${bytes} + 1023) / 1024")
    endif()
  endforeach()
  file(READ ${unpacked}/DEBIAN/control control)
  string(REGEX REPLACE "\nInstalled-Size: [0-9]+\n" "\nInstalled-Size: ${kib}\n" control "${control}")
  file(WRITE ${unpacked}/DEBIAN/control "${control}")

  execute_process(COMMAND dpkg-deb --root-owner-group --build ${unpacked} ${package}
                  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE ${unpacked})
endforeach()
