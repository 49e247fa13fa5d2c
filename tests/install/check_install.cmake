# Installs the build into WORKDIR/usr and checks what a desktop and a user meet there:
# the programs find their data beside them, the desktop entry, AppStream file and MIME types are
# valid, and the manual page of korvamon-cli names every subcommand the program has.
#   cmake -DBUILD_DIR=... -DWORKDIR=... -P check_install.cmake
file(REMOVE_RECURSE ${WORKDIR})
set(prefix ${WORKDIR}/usr)
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix}
  RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE err)
if(status)
  message(FATAL_ERROR "install failed: ${err}")
endif()

foreach(f bin/korvamon bin/korvamon-cli bin/korvamon-sim
          share/korvamon/KORVAmonErr-engl.err share/korvamon/KORVAmonErr-ru.err
          share/korvamon/help/en/index.html share/korvamon/KORVAmonstart.jpg
          share/korvamon/icons/korvamon.svg
          share/applications/org.korvamon.KORVAmon.desktop
          share/metainfo/org.korvamon.KORVAmon.metainfo.xml
          share/icons/hicolor/scalable/apps/korvamon.svg
          share/mime/packages/korvamon.xml
          share/man/man1/korvamon.1.gz share/man/man1/korvamon-cli.1.gz share/man/man1/korvamon-sim.1.gz
          share/korvamon/demo/Demo.MWF
          lib/udev/rules.d/70-korvamon.rules)
  if(NOT EXISTS ${prefix}/${f})
    message(FATAL_ERROR "${f} was not installed")
  endif()
endforeach()
# The udev rule opens the default instrument pair to the user at the seat and to plugdev, and
# keeps ModemManager away from it.
file(READ ${prefix}/lib/udev/rules.d/70-korvamon.rules rule)
foreach(needed [[ATTR{idVendor}=="1209", ATTR{idProduct}=="4b56"]] [[TAG+="uaccess"]] [[GROUP="plugdev"]]
               [[ATTRS{idVendor}=="1209", ATTRS{idProduct}=="4b56", ENV{ID_MM_DEVICE_IGNORE}="1"]])
  string(FIND "${rule}" "${needed}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the udev rule lacks ${needed}")
  endif()
endforeach()
foreach(f CMakeLists.txt org.korvamon.KORVAmon.desktop man udev)
  if(EXISTS ${prefix}/share/korvamon/${f})
    message(FATAL_ERROR "share/korvamon/${f} is not program data")
  endif()
endforeach()

# The installed programs find their data beside them, not in the source tree, and the demo
# measurement is one they read.
execute_process(COMMAND ${prefix}/bin/korvamon-cli info ${prefix}/share/korvamon/demo/Demo.MWF
  OUTPUT_VARIABLE out RESULT_VARIABLE status)
if(status OR NOT out MATCHES "Scans: +900\n.*Channels: +4\n")
  message(FATAL_ERROR "the installed demo measurement reads as: ${out}")
endif()
unset(ENV{KORVAMON_DATA_DIR})
execute_process(COMMAND ${prefix}/bin/korvamon --version OUTPUT_VARIABLE out RESULT_VARIABLE status)
if(status OR NOT out MATCHES "data: ${prefix}/share/korvamon\n")
  message(FATAL_ERROR "installed korvamon --version says: ${out}")
endif()

find_program(DESKTOP_VALIDATE desktop-file-validate REQUIRED)
execute_process(COMMAND ${DESKTOP_VALIDATE} ${prefix}/share/applications/org.korvamon.KORVAmon.desktop
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(status OR out MATCHES "error")
  message(FATAL_ERROR "desktop entry: ${out}")
endif()
find_program(APPSTREAMCLI appstreamcli REQUIRED)
execute_process(COMMAND ${APPSTREAMCLI} validate --no-net ${prefix}/share/metainfo/org.korvamon.KORVAmon.metainfo.xml
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(status)
  message(FATAL_ERROR "AppStream file: ${out}")
endif()
# The MIME database built from the package's types knows every kind of file by its ending.
find_program(UPDATE_MIME update-mime-database REQUIRED)
execute_process(COMMAND ${UPDATE_MIME} ${prefix}/share/mime RESULT_VARIABLE status ERROR_VARIABLE out)
file(READ ${prefix}/share/mime/globs2 globs)
# ... and the desktop entry offers the program for every one of them, so a double click opens it.
file(READ ${prefix}/share/applications/org.korvamon.KORVAmon.desktop desktop_entry)
foreach(kind series:mwf archive:krw graph-description:kbf table-description:tbf document:krd)
  string(REPLACE ":" ";" kind ${kind})
  list(GET kind 0 type)
  list(GET kind 1 ending)
  if(status OR NOT globs MATCHES "application/x-korvamon-${type}:\\*\\.${ending}")
    message(FATAL_ERROR "the MIME database has no *.${ending} (${out})")
  endif()
  if(NOT "${desktop_entry}" MATCHES "\nMimeType=([^\n]*;)?application/x-korvamon-${type};")
    message(FATAL_ERROR "the desktop entry does not open *.${ending}")
  endif()
endforeach()

# Every subcommand of korvamon-cli --help has its section in the manual page, and the pages
# render without warnings.
execute_process(COMMAND ${prefix}/bin/korvamon-cli --help OUTPUT_VARIABLE help)
execute_process(COMMAND gzip -dc ${prefix}/share/man/man1/korvamon-cli.1.gz OUTPUT_VARIABLE page)
string(REGEX MATCHALL "\n  [a-z0-9-]+" commands "${help}")
if(NOT commands)
  message(FATAL_ERROR "korvamon-cli --help lists no subcommand: ${help}")
endif()
foreach(c ${commands})
  string(STRIP "${c}" c)
  string(REPLACE "-" "\\\\-" escaped "${c}")
  if(NOT page MATCHES "\n\\.SS \"?${escaped}")
    message(FATAL_ERROR "korvamon-cli.1 has no section for '${c}'")
  endif()
endforeach()
find_program(GROFF groff REQUIRED)
foreach(p korvamon korvamon-cli korvamon-sim)
  execute_process(COMMAND gzip -dc ${prefix}/share/man/man1/${p}.1.gz COMMAND ${GROFF} -man -ww -z
    ERROR_VARIABLE out RESULT_VARIABLE status)
  if(status OR NOT out STREQUAL "")
    message(FATAL_ERROR "${p}.1: ${out}")
  endif()
endforeach()
