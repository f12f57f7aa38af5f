# Installing and packaging the door.
#
# cmake --install lays out one door directory (the prefix, /opt/kivo unless told otherwise):
# the programs, SCREENS.PAC, the help files and the sample board description side by side, the
# door's HomeDir. The manual pages go to KIVO_INSTALL_MANDIR: share/man below the prefix, so
# that a door directory on PATH finds them, unless an absolute directory is given.
#
# cpack -G DEB makes kivo_<version>_<arch>.deb of the same install: the door directory
# /opt/kivo and the manual pages in /usr/share/man. Files the door and the system operator
# create in the door directory (KIVO.CFG, USERS.DAT, MESSAGES.DUP, logs) are not the package's,
# so removing or purging it leaves them where they are.

if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
  set(CMAKE_INSTALL_PREFIX /opt/kivo CACHE PATH "The door directory cmake --install fills" FORCE)
endif()
set(KIVO_INSTALL_MANDIR share/man CACHE STRING
  "Where the manual pages are installed: relative to the prefix, or absolute")

# The version is the one the programs answer to --version.
file(STRINGS ${PROJECT_SOURCE_DIR}/door/startup.h version_line
  REGEX "kDoorVersion = \"[0-9.]+\"")
string(REGEX MATCH "[0-9.]+" KIVO_VERSION "${version_line}")
if(NOT KIVO_VERSION)
  message(FATAL_ERROR "no kDoorVersion in door/startup.h")
endif()
# A new version there configures again, so that the package is named by it.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/door/startup.h)

install(FILES ${PROJECT_SOURCE_DIR}/tools/mkboard/sample.board DESTINATION examples)

find_program(DPKG_PROGRAM dpkg)
if(DPKG_PROGRAM)
  execute_process(COMMAND ${DPKG_PROGRAM} --print-architecture
    OUTPUT_VARIABLE kivo_deb_arch OUTPUT_STRIP_TRAILING_WHITESPACE)
else()
  set(kivo_deb_arch amd64)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kivo)
set(CPACK_PACKAGE_VERSION ${KIVO_VERSION})
set(CPACK_PACKAGE_CONTACT "Kivo developers <kivo@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "QWK offline-mail door for bulletin boards")
set(CPACK_PACKAGE_DESCRIPTION
  "Kivo packs a caller's new mail from the board's Hudson and JAM message bases into a QWK
packet, sends it with a transfer protocol, and posts the replies of the caller's reply
packet. The door directory is /opt/kivo; its own files (KIVO.CFG, USERS.DAT, MESSAGES.DUP,
the logs) are written there and are kept when the package is removed or purged.")
set(CPACK_PACKAGING_INSTALL_PREFIX /opt/kivo)
# The package installs with DESTDIR (cmake/PackageConfig.cmake), where this is the prefix.
set(CPACK_INSTALL_PREFIX /opt/kivo)
set(CPACK_DEBIAN_FILE_NAME kivo_${KIVO_VERSION}_${kivo_deb_arch}.deb)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${kivo_deb_arch})
set(CPACK_DEBIAN_PACKAGE_SECTION mail)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The archiver and the transfer programs of the default configuration; ARJ and LZH packets only
# when the system operator offers them.
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "zip, unzip, lrzsz")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "arj, lhasa, jlha-utils")
# The package is made from the release build's install, with the manual pages where man finds
# them on a Debian system.
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/PackageConfig.cmake)
include(CPack)
