# What `cmake --install` puts under the prefix (docs/packaging.md says where and why). Nothing
# is written outside it: no desktop database, no xdg-mime, nothing in a home folder; the
# package manager's triggers do that, and scripts/install-desktop.sh does it for a build tree.
# No install record (corvelind-install.json) either: a tree the package manager owns never
# updates itself.

# The program and its web extension, which it loads from web-extensions/ beside itself; both
# are built with the GTK backend.
if(CORVELIND_GTK)
  install(TARGETS corvelind RUNTIME DESTINATION ${CORVELIND_INSTALL_PROGRAM_DIR})
  install(TARGETS corvelind_web_extension LIBRARY DESTINATION ${CORVELIND_INSTALL_PROGRAM_DIR}/web-extensions)

  # The command in bin/: a relative link, so that the tree may move as a whole.
  cmake_path(RELATIVE_PATH CORVELIND_INSTALL_PROGRAM_DIR BASE_DIRECTORY ${CMAKE_INSTALL_BINDIR}
             OUTPUT_VARIABLE corvelind_program_from_bin)
  install(CODE "
    set(link \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/corvelind\")
    message(STATUS \"Installing: \${link}\")
    file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    file(REMOVE \"\${link}\")
    file(CREATE_LINK \"${corvelind_program_from_bin}/corvelind\" \"\${link}\" SYMBOLIC)
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/corvelind\")
  ")
endif()

# The files pages may ask for, named as they name them ("icons/32x32.png").
install(DIRECTORY ${PROJECT_SOURCE_DIR}/icons/ DESTINATION ${CORVELIND_INSTALL_RESOURCE_DIR}/icons)

# The desktop entry (its Exec line names the program by name, found through PATH) and its icon.
install(FILES ${PROJECT_SOURCE_DIR}/dist/corvelind.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(icon IN ITEMS "32x32.png;32x32" "128x128.png;128x128" "128x128@2x.png;128x128@2" "128x128@2x.png;256x256"
                      "icon.png;512x512")
  list(GET icon 0 file)
  list(GET icon 1 size)
  install(FILES ${PROJECT_SOURCE_DIR}/icons/${file} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}/apps
          RENAME corvelind.png)
endforeach()

# The manual page and the changelog, compressed as Debian's policy asks (gzip -9, no name or
# time stamp, so that the same text gives the same bytes), and the copyright file beside the
# changelog, machine-readable.
file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/dist)
foreach(doc IN ITEMS "corvelind.1;${CMAKE_INSTALL_MANDIR}/man1" "changelog;${CMAKE_INSTALL_DOCDIR}")
  list(GET doc 0 name)
  list(GET doc 1 folder)
  set(compressed ${PROJECT_BINARY_DIR}/dist/${name}.gz)
  add_custom_command(OUTPUT ${compressed}
    COMMAND sh -c "gzip -9n < \"$1\" > \"$2\"" sh ${PROJECT_SOURCE_DIR}/dist/${name} ${compressed}
    DEPENDS ${PROJECT_SOURCE_DIR}/dist/${name} VERBATIM)
  list(APPEND corvelind_compressed_docs ${compressed})
  install(FILES ${compressed} DESTINATION ${folder})
endforeach()
add_custom_target(corvelind_docs ALL DEPENDS ${corvelind_compressed_docs})
install(FILES ${PROJECT_SOURCE_DIR}/dist/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

# A Debian package of the same tree (`cpack -G DEB`): dpkg-shlibdeps finds what the program and
# the extension link; what they run or load at run time it cannot see, so it is named here.
set(CORVELIND_PACKAGE_MAINTAINER "Corvelind <packages@${CORVELIND_PRODUCTION_DOMAIN}>" CACHE STRING
    "The package's maintainer field")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME corvelind)
set(CPACK_PACKAGE_VENDOR Corvelind)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Desktop shell for the Corvelind dispatch and mobile data terminal service")
set(CPACK_PACKAGE_DESCRIPTION [[
Corvelind opens the service's site in a main window and adds what a browser
tab cannot: always-on-top overlay and HUD windows over the game being played,
a system-wide push-to-talk key, sign-in links that come back from the default
browser, one running instance, and native commands that the site's pages call
through a checked access table.

This copy never updates itself: updates come through the package manager.]])
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://${CORVELIND_PRODUCTION_DOMAIN}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${CORVELIND_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The program and the extension are shipped stripped; their debug information goes to
# corvelind-dbgsym (a .ddeb beside the .deb), found by build id as Debian's own are.
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/package_strip.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/package_repack.cmake)
# The version check and the packages' time stamp, from the changelog when cpack runs.
find_program(CORVELIND_DPKG_PARSECHANGELOG dpkg-parsechangelog)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/package_config.cmake)
set(CPACK_CORVELIND_PARSECHANGELOG ${CORVELIND_DPKG_PARSECHANGELOG})
set(CPACK_CORVELIND_CHANGELOG ${PROJECT_SOURCE_DIR}/dist/changelog)
set(CPACK_CORVELIND_OBJCOPY ${CMAKE_OBJCOPY})
set(CPACK_CORVELIND_ELF_FILES ${CORVELIND_INSTALL_PROGRAM_DIR}/corvelind
    ${CORVELIND_INSTALL_PROGRAM_DIR}/web-extensions/corvelind-web-extension.so)
# libcurl is loaded by name ("libcurl.so.4", the OpenSSL flavour) on the first update check,
# which asks for CURLOPT_PROTOCOLS_STR (7.85); links are handed to the browser through xdg-open.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcurl4 (>= 7.85.0), xdg-utils")
# The update check verifies the server against the system's authorities.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "ca-certificates")
include(CPack)
