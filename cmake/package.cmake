# `cpack` in a build directory makes a Debian package of what `cmake --install` puts in place.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME korvamon)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "KORVAmon developers <korvamon@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "talk to measuring instruments and analyse measurement files")
set(CPACK_PACKAGE_DESCRIPTION "KORVAmon connects to pressure, flow, temperature and speed instruments over RS232, RS485, USB or TCP/IP, and analyses their measurement files in graph windows. It includes korvamon-cli for scripts and korvamon-sim, a simulated instrument.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
# The library dependencies are read off the programs; the offscreen and X11 platform plugins and
# the SVG plugin are loaded at run time, so they are named.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, libqt6svg6")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "adwaita-icon-theme, qt6-translations-l10n")
include(CPack)
