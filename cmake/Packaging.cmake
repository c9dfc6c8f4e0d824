# Install rules, and CPack packages: a .deb on Linux, a .zip for Windows.
include(GNUInstallDirs)

if(WIN32)
  # Whoever unpacks the zip finds the tool and its papers side by side.
  install(TARGETS pagemigrate RUNTIME DESTINATION .)
  install(FILES README.md LICENSE DESTINATION .)
else()
  install(TARGETS pagemigrate RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES man/pagemigrate.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

set(PAGEMIGRATE_PACKAGE_CONTACT "The pagemigrate developers <maintainers@pagemigrate.invalid>"
    CACHE STRING "Name and address that packages give as their maintainer")

set(CPACK_PACKAGE_NAME pagemigrate)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The pagemigrate developers")
set(CPACK_PACKAGE_CONTACT "${PAGEMIGRATE_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "rebuild a folder of web pages with a new shared block")
# Debian shows the description as it stands, so its lines are kept short.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
    "pagemigrate rebuilds a folder tree of web pages under an empty folder."
    "In every .htm and .html page it replaces the block between two marker"
    "comments with the lines of an insert file, makes every line ending"
    "CR LF and can add <BR> lines after body lines; every other file is"
    "copied byte for byte. It reports each step in Japanese, in UTF-8"
    "under a UTF-8 locale and in Shift_JIS otherwise, and stops at the"
    "first failure.")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_STRIP_FILES ON)
set(CPACK_VERBATIM_VARIABLES ON)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

  # Debian wants manual pages gzipped, the licence named copyright and a
  # changelog; a plain cmake --install keeps the source tree's files as they are.
  set(debian_layout_script "${PROJECT_BINARY_DIR}/debian_layout.cmake")
  file(CONFIGURE OUTPUT "${debian_layout_script}" @ONLY CONTENT [=[
set(root "${CPACK_TEMPORARY_DIRECTORY}@CPACK_PACKAGING_INSTALL_PREFIX@")
set(doc "${root}/@CMAKE_INSTALL_DOCDIR@")
file(RENAME "${doc}/LICENSE" "${doc}/copyright")
string(TIMESTAMP now "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(WRITE "${doc}/changelog.Debian" "\
pagemigrate (@PROJECT_VERSION@-@CPACK_DEBIAN_PACKAGE_RELEASE@) unstable; urgency=medium

  * Release @PROJECT_VERSION@.

 -- @CPACK_PACKAGE_CONTACT@  ${now}
")
execute_process(
  COMMAND gzip -9n "${doc}/changelog.Debian" "${root}/@CMAKE_INSTALL_MANDIR@/man1/pagemigrate.1"
  COMMAND_ERROR_IS_FATAL ANY)
]=])
  set(CPACK_PRE_BUILD_SCRIPTS "${debian_layout_script}")
endif()

include(CPack)
