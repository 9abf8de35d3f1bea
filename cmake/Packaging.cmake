# Installation in the standard places and the Debian package.
#
#   cmake --install build [--prefix ~/.local]     executable, desktop entry,
#                                                  icons, metainfo, sounds
#   cd build && cpack -G DEB                       orvane-irc_<version>_<arch>.deb
include(GNUInstallDirs)

set(ORVANE_APP_ID org.orvane.OrvaneIRC)

if(TARGET orvane-irc)
  install(TARGETS orvane-irc RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
# The sound player module, loaded from "../lib/orvane-irc" beside the program.
install(TARGETS orvane-irc-sound LIBRARY DESTINATION lib/orvane-irc)

install(FILES ${PROJECT_SOURCE_DIR}/data/${ORVANE_APP_ID}.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

configure_file(${PROJECT_SOURCE_DIR}/data/${ORVANE_APP_ID}.metainfo.xml.in
  ${PROJECT_BINARY_DIR}/data/${ORVANE_APP_ID}.metainfo.xml @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/data/${ORVANE_APP_ID}.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# data/icons/hicolor has the layout of the icon theme: <size>/apps/orvane-irc.*
install(DIRECTORY ${PROJECT_SOURCE_DIR}/data/icons/hicolor
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)

# The event sounds, for the sound settings to point at.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/data/sounds
  DESTINATION ${CMAKE_INSTALL_DATADIR}/orvane-irc)

# ---- the Debian package
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orvane-irc)
set(CPACK_PACKAGE_VENDOR "Orvane IRC")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop IRC client")
set(CPACK_PACKAGE_DESCRIPTION
  "Orvane IRC connects to several IRC servers at once, directly or through a SOCKS proxy, and shows every server, channel and private conversation as a tab of one window. It does channel operator work, answers CTCP, runs DCC chat and file transfer and an ident responder, browses channel lists, writes chat logs and plays event sounds.")
set(ORVANE_PACKAGE_CONTACT "Orvane IRC developers" CACHE STRING "Maintainer field of the Debian package")
set(CPACK_PACKAGE_CONTACT "${ORVANE_PACKAGE_CONTACT}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The library packages (Qt 6, pugixml, zlib) come from the executable's shared
# libraries (Crypto++ is linked in from its archive); the Qt packages carry their own plugins. The
# SVG plugins (application icon) are loaded, not linked, so they are named.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6svg6")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-qpa-plugins")
# Only the application: the test and benchmark programs install nothing.
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};${PROJECT_NAME};ALL;/")
include(CPack)
