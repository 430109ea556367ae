# SPDX-License-Identifier: MIT
# Install rules and the Debian package.
include(GNUInstallDirs)

set(DSO_APP_ID io.github.dso_scope.DsoScope)
set(DSO_MAINTAINER "dso-scope developers <maintainers@dso-scope.org>")
set(DSO_DEB_RELEASE 1)
set(package_dir ${CMAKE_BINARY_DIR}/package)
set(DSO_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/dso-scope)  # named as the package, as Debian wants

install(TARGETS dso-scope dso-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# A stripped install (the package's) also drops the compiler's notes, as Debian's own tools do.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    foreach(exe dso-scope dso-sim)
      execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                              \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/\${exe}\")
    endforeach()
  endif()")

install(FILES ${PROJECT_SOURCE_DIR}/resources/${DSO_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/resources/${DSO_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
foreach(size ${DSO_ICON_SIZES})
  install(FILES ${PROJECT_SOURCE_DIR}/resources/icons/dso-scope-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME ${DSO_APP_ID}.png)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/resources/icons/dso-scope.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME ${DSO_APP_ID}.svg)

# The copyright file: its notice and licence text are those of LICENSE.
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE license_lines)
list(FILTER license_lines INCLUDE REGEX "^Copyright \\(c\\) ")
list(GET license_lines 0 DSO_COPYRIGHT)
string(REGEX REPLACE "^Copyright \\(c\\) " "" DSO_COPYRIGHT "${DSO_COPYRIGHT}")
file(READ ${PROJECT_SOURCE_DIR}/LICENSE license_text)
string(REGEX REPLACE "^[^\n]*\n\n[^\n]*\n\n" "" license_text "${license_text}")  # title and notice
string(REGEX REPLACE "\n+$" "" license_text "${license_text}")
string(REGEX REPLACE "\n\n" "\n.\n" license_text "${license_text}")
string(REPLACE "\n" "\n " DSO_LICENSE_TEXT " ${license_text}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)

# Our templates keep their SPDX and explanation lines, starting with #, out of the result.
function(dso_fill_template in out)
  file(READ ${in} text)
  string(REGEX REPLACE "(^|\n)#[^\n]*" "" text "${text}")
  string(REGEX REPLACE "^\n+" "" text "${text}")
  string(CONFIGURE "${text}" text @ONLY)
  file(WRITE ${out}.tmp "${text}")
  configure_file(${out}.tmp ${out} COPYONLY)  # rewritten only when it changes
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${in})
endfunction()
dso_fill_template(${PROJECT_SOURCE_DIR}/resources/debian/copyright.in ${package_dir}/copyright)
dso_fill_template(${PROJECT_SOURCE_DIR}/resources/debian/changelog.in ${package_dir}/changelog.Debian)

file(STRINGS ${package_dir}/changelog.Debian changelog_top LIMIT_COUNT 1)
if(NOT changelog_top MATCHES "^dso-scope \\(${PROJECT_VERSION}-${DSO_DEB_RELEASE}\\) ")
  message(FATAL_ERROR "resources/debian/changelog.in: the newest entry is not for ${PROJECT_VERSION}-${DSO_DEB_RELEASE}: "
                      "${changelog_top}")
endif()

foreach(page dso-scope dso-sim)
  file(STRINGS ${PROJECT_SOURCE_DIR}/man/${page}.1 title REGEX "^\\.TH ")
  if(NOT title MATCHES "\"dso-scope ${PROJECT_VERSION}\"")
    message(FATAL_ERROR "man/${page}.1: its title line does not name version ${PROJECT_VERSION}: ${title}")
  endif()
endforeach()

# Manual pages and the changelog, compressed as Debian wants them: gzip -9, no name, no time.
set(gzipped)
foreach(pair "${PROJECT_SOURCE_DIR}/man/dso-scope.1|dso-scope.1.gz" "${PROJECT_SOURCE_DIR}/man/dso-sim.1|dso-sim.1.gz"
             "${package_dir}/changelog.Debian|changelog.Debian.gz")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 in)
  list(GET pair 1 out)
  add_custom_command(OUTPUT ${package_dir}/${out}
                     COMMAND ${CMAKE_COMMAND} -DIN=${in} -DOUT=${package_dir}/${out} -P ${PROJECT_SOURCE_DIR}/cmake/gzip.cmake
                     DEPENDS ${in} ${PROJECT_SOURCE_DIR}/cmake/gzip.cmake VERBATIM)
  list(APPEND gzipped ${package_dir}/${out})
endforeach()
add_custom_target(dso_package_files ALL DEPENDS ${gzipped})

install(FILES ${package_dir}/dso-scope.1.gz ${package_dir}/dso-sim.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${package_dir}/copyright ${package_dir}/changelog.Debian.gz
        DESTINATION ${DSO_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/resources/debian/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME dso-scope)

set(CPACK_PACKAGE_NAME dso-scope)
set(CPACK_PACKAGE_VENDOR "dso-scope developers")
set(CPACK_PACKAGE_CONTACT "${DSO_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${DSO_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "front-end for a serial-attached digital storage oscilloscope")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE ${DSO_DEB_RELEASE})
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
# The libraries come from dpkg-shlibdeps; what the binaries load by name at run time does not:
# the platform plugin that shows the window, and a Song-style CJK face for the captions.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, fonts-arphic-uming | fonts-noto-cjk")
# qt6-wayland: in a Wayland session the program is then a native Wayland client, not one of XWayland.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-dejavu-core, qt6-translations-l10n, qt6-wayland")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "The window shows what a small oscilloscope sends over a serial line: it decodes\n"
    "the instrument's frames, sweeps the samples over a plot with a grid, shows the\n"
    "signal and sampling frequencies and the number of samples received, and logs\n"
    "every value. It offers zoom, pan, stretch and a cross-hair readout of time and\n"
    "amplitude, and saves recordings to text files and loads them back. The\n"
    "captions are in Simplified Chinese.\n"
    "\n"
    "Includes dso-sim, an instrument simulator on a pseudo-terminal.")
string(JOIN "" CPACK_DEBIAN_PACKAGE_DESCRIPTION ${CPACK_DEBIAN_PACKAGE_DESCRIPTION})
set(CPACK_STRIP_FILES ON)
include(CPack)
