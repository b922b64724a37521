# One check of the package that package.cmake made in OUT (CHECK names it). TOOL is the
# program the check runs, where it needs one.
file(GLOB package ${OUT}/*.deb)
file(GLOB symbols ${OUT}/*.ddeb)
set(tree ${OUT}/tree)
set(program_dir ${tree}/usr/libexec/corvelind)
set(binaries ${program_dir}/corvelind ${program_dir}/web-extensions/corvelind-web-extension.so)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(status "${status}" PARENT_SCOPE)
  set(out "${out}" PARENT_SCOPE)
  set(err "${err}" PARENT_SCOPE)
endfunction()

if(CHECK STREQUAL "dependencies")
  # The libraries the program links (found by dpkg-shlibdeps) and what it loads or runs by
  # name (libcurl, xdg-open), which no tool can find, are all among its Depends; and it
  # ships no install record, so the installed shell never updates itself.
  run(dpkg-deb -f ${package} Depends)
  string(STRIP "${out}" depends)
  foreach(wanted libcurl4 xdg-utils libwebkit2gtk-4.1-0 libgtk-3-0 libsodium23)
    if(NOT depends MATCHES "(^|, )${wanted}( |,|$)")
      message(FATAL_ERROR "the package does not depend on ${wanted}: Depends: ${depends}")
    endif()
  endforeach()
  # docs/packaging.md names each package with what the program takes from it (a table row:
  # the package, then the libraries or programs), each of them a file of that package.
  file(READ ${SOURCE}/docs/packaging.md doc)
  string(REPLACE ", " ";" packages "${depends}")
  foreach(entry IN LISTS packages)
    string(REGEX REPLACE " .*" "" name "${entry}")
    string(REGEX REPLACE "([.+])" "\\\\\\1" pattern "${name}")
    if(NOT doc MATCHES "\n\\| ${pattern}( \\([^)]*\\))? \\| ([^|]+) \\|")
      message(FATAL_ERROR "docs/packaging.md does not name ${name} of Depends, and what the program takes from it")
    endif()
    string(REGEX MATCHALL "`[^`]+`" files "${CMAKE_MATCH_2}")
    run(dpkg-query -L ${name})
    set(listing "\n${out}\n")
    foreach(file IN LISTS files)
      string(REPLACE "`" "" file "${file}")
      string(FIND "${listing}" "/${file}\n" at)
      if(at EQUAL -1)
        message(FATAL_ERROR "docs/packaging.md says the program takes ${file} from ${name}, which holds no such file")
      endif()
    endforeach()
    if(NOT files)
      message(FATAL_ERROR "docs/packaging.md names ${name} without what the program takes from it")
    endif()
  endforeach()
  run(dpkg-deb -c ${package})
  if(out MATCHES "corvelind-install\\.json")
    message(FATAL_ERROR "the package ships an install record, so the installed shell would update itself:\n${out}")
  endif()

elseif(CHECK STREQUAL "lintian")
  # No error and no warning on either package, pedantic tags included; an info may stay only
  # when docs/packaging.md names it and says why.
  run(${TOOL} -EvIL +pedantic --fail-on error,warning ${package} ${symbols})
  message(STATUS "${out}")
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "lintian failed (${status}):\n${out}${err}")
  endif()
  file(READ ${SOURCE}/docs/packaging.md doc)
  string(REGEX MATCHALL "\nI: [^ ]+ [^ \n]+" infos "\n${out}")
  foreach(info IN LISTS infos)
    string(REGEX REPLACE "^\nI: [^ ]+ " "" tag "${info}")
    if(NOT doc MATCHES "`${tag}`")
      message(FATAL_ERROR "lintian's ${tag} is not named in docs/packaging.md:\n${out}")
    endif()
  endforeach()

elseif(CHECK STREQUAL "hardening")
  # Debian's hardening in both binaries: PIE, the stack protector, fortified functions,
  # relro and bindnow (Debian 12's dpkg-buildflags gives no control flow protection, so that
  # is not asked for). The extension's only calls that fortify could check are std::string's
  # memcpy and memmove into the heap, whose size no compiler knows, so hardening-check finds
  # no fortified function there, a false alarm its manual names; that the extension is built
  # with _FORTIFY_SOURCE is read from this build's compile commands instead.
  list(GET binaries 0 program)
  list(GET binaries 1 extension)
  foreach(checked IN ITEMS "${program}" "${extension};--nofortify")
    run(${TOOL} --nocfprotection ${checked})
    message(STATUS "${out}")
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "hardening-check failed:\n${out}${err}")
    endif()
  endforeach()
  file(READ ${BINARY}/compile_commands.json commands)
  string(JSON count LENGTH "${commands}")
  math(EXPR last "${count} - 1")
  set(fortified FALSE)
  foreach(i RANGE ${last})
    string(JSON file GET "${commands}" ${i} file)
    string(JSON command GET "${commands}" ${i} command)
    if(file MATCHES "/web_extension/extension\\.cpp$" AND command MATCHES " -D_FORTIFY_SOURCE=[23] ")
      set(fortified TRUE)
    endif()
  endforeach()
  if(NOT fortified)
    message(FATAL_ERROR "the web extension is not compiled with _FORTIFY_SOURCE (${BINARY}/compile_commands.json)")
  endif()

elseif(CHECK STREQUAL "debug_symbols")
  # Both binaries are shipped stripped, and the debug symbols' package holds the debug
  # information of each, found by its build id.
  foreach(binary IN LISTS binaries)
    run(readelf --notes --sections ${binary})
    if(out MATCHES "\\.symtab|\\.debug_info")
      message(FATAL_ERROR "${binary} is not stripped:\n${out}")
    endif()
    if(NOT out MATCHES "Build ID: ([0-9a-f][0-9a-f])([0-9a-f]+)")
      message(FATAL_ERROR "${binary} has no build id:\n${out}")
    endif()
    set(debug ${OUT}/symbols/usr/lib/debug/.build-id/${CMAKE_MATCH_1}/${CMAKE_MATCH_2}.debug)
    run(readelf --sections ${debug})
    if(NOT out MATCHES "\\.debug_info")
      message(FATAL_ERROR "the debug symbols of ${binary} are not in ${symbols}: ${debug}\n${out}${err}")
    endif()
  endforeach()

elseif(CHECK STREQUAL "manual_page")
  # corvelind(1) renders without a warning and holds the links, the environment, the files
  # and where updates come from.
  set(page ${tree}/usr/share/man/man1/corvelind.1.gz)
  run(${CMAKE_COMMAND} -E env MANWIDTH=80 ${TOOL} --warnings -l ${page})
  if(NOT status EQUAL 0 OR NOT err STREQUAL "")
    message(FATAL_ERROR "man -l ${page} failed or warned (${status}):\n${err}")
  endif()
  string(REGEX REPLACE "[ \n]+" " " out "${out}")
  foreach(wanted "corvelind://auth" "corvelind://nav" "CORVELIND_RADIO_URL" "startup.log"
                 "$XDG_DATA_HOME/app.corvelind.desktop/" "$XDG_CACHE_HOME/app.corvelind.desktop/"
                 "$XDG_RUNTIME_DIR/app.corvelind.desktop.sock" "$XDG_RUNTIME_DIR/app.corvelind.desktop-rules-"
                 "/usr/libexec/corvelind/corvelind" "package manager")
    string(FIND "${out}" "${wanted}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "the manual page does not say ${wanted}:\n${out}")
    endif()
  endforeach()

elseif(CHECK STREQUAL "copyright")
  # The copyright file is machine-readable (DEP-5), strictly parsed; every licence a Files
  # paragraph names ("A and B" names two) has its text, and every licence text is named by a
  # Files paragraph, so that a reader can tell what it covers.
  set(script [[
import re, sys
from debian.copyright import Copyright
c = Copyright(open(sys.argv[1], encoding="utf-8"), strict=True)
texts = {p.license.synopsis for p in c.all_license_paragraphs() if p.license.text}
named = set()
for p in c.all_files_paragraphs():
    names = re.split(r"\s+(?:and|or)\s+", p.license.synopsis)
    named.update(names)
    for name in names:
        if not (p.license.text and len(names) == 1) and name not in texts:
            sys.exit(f"Files: {' '.join(p.files)}: licence {name} has no text")
for name in sorted(texts - named):
    sys.exit(f"License: {name} is named by no Files paragraph")
]])
  run(${TOOL} -c "${script}" ${tree}/usr/share/doc/corvelind/copyright)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "the copyright file is not machine-readable:\n${out}${err}")
  endif()

elseif(CHECK STREQUAL "installed_size")
  # Each package's Installed-Size is what dpkg-gencontrol, as a Debian build runs it, counts
  # in the unpacked tree (each file in KiB rounded up, one for each folder and link).
  set(work ${OUT}/installed-size)
  file(REMOVE_RECURSE ${work})
  file(MAKE_DIRECTORY ${work}/debian)
  file(WRITE ${work}/debian/control "Source: corvelind\nMaintainer: x <x@example.org>\n\n"
                                    "Package: counted\nArchitecture: any\nDescription: x\n x\n")
  file(COPY_FILE ${SOURCE}/dist/changelog ${work}/debian/changelog)
  foreach(made IN ITEMS "${package};tree" "${symbols};symbols")
    list(GET made 0 file)
    list(GET made 1 folder)
    run(dpkg-deb -f ${file} Installed-Size)
    string(STRIP "${out}" declared)
    execute_process(COMMAND ${TOOL} -pcounted -P${OUT}/${folder} -O WORKING_DIRECTORY ${work}
                    OUTPUT_VARIABLE control ERROR_VARIABLE err RESULT_VARIABLE status)
    if(NOT status EQUAL 0 OR NOT control MATCHES "\nInstalled-Size: ([0-9]+)\n")
      message(FATAL_ERROR "dpkg-gencontrol could not count ${OUT}/${folder} (${status}):\n${control}${err}")
    endif()
    set(counted ${CMAKE_MATCH_1})
    message(STATUS "${file}: Installed-Size ${declared}, dpkg counts ${counted}")
    math(EXPR off "${declared} - ${counted}")
    if(off GREATER 4 OR off LESS -4)
      message(FATAL_ERROR "${file} declares Installed-Size: ${declared}, but dpkg counts ${counted} KiB in it")
    endif()
  endforeach()

elseif(CHECK STREQUAL "changelog")
  # The changelog the package ships has its version as the top entry, and cpack refuses to
  # make a package of another version than the changelog's, saying which two differ.
  run(dpkg-deb -f ${package} Version)
  string(STRIP "${out}" version)
  run(sh -c "gzip -dc \"$1\" | ${TOOL} -l- -S Version" sh ${tree}/usr/share/doc/corvelind/changelog.gz)
  string(STRIP "${out}" top)
  if(NOT top STREQUAL version)
    message(FATAL_ERROR "the package is version ${version}, but its changelog's top entry is ${top}")
  endif()
  set(other 99.0.0)
  file(REMOVE_RECURSE ${OUT}/other-version)
  run(${CMAKE_CPACK_COMMAND} -G DEB -R ${other} -B ${OUT}/other-version --config ${BINARY}/CPackConfig.cmake)
  file(GLOB made ${OUT}/other-version/*.deb)
  if(status EQUAL 0 OR made)
    message(FATAL_ERROR "cpack made a package of ${other} from a changelog whose top entry is ${version}:\n${out}${err}")
  endif()
  if(NOT err MATCHES "top entry is version ${version} but the package's is ${other}")
    message(FATAL_ERROR "cpack's refusal does not name the two versions:\n${out}${err}")
  endif()

else()
  message(FATAL_ERROR "no such check: ${CHECK}")
endif()
