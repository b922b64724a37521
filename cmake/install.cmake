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

# A Debian package of the same tree (`cpack -G DEB`): dpkg-shlibdeps finds what the program and
# the extension link; what they run or load at run time it cannot see, so it is named here.
set(CORVELIND_PACKAGE_MAINTAINER "Corvelind <packages@${CORVELIND_PRODUCTION_DOMAIN}>" CACHE STRING
    "The package's maintainer field")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME corvelind)
set(CPACK_PACKAGE_VENDOR Corvelind)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Desktop shell for the Corvelind dispatch and mobile data terminal service")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${CORVELIND_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libcurl is loaded by name ("libcurl.so.4", the OpenSSL flavour) on the first update check,
# which asks for CURLOPT_PROTOCOLS_STR (7.85); links are handed to the browser through xdg-open.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcurl4 (>= 7.85.0), xdg-utils")
# The update check verifies the server against the system's authorities.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "ca-certificates")
include(CPack)
