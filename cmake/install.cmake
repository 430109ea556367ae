# SPDX-License-Identifier: MIT
# Install rules and the Debian package.
include(GNUInstallDirs)

set(DSO_APP_ID io.github.dso_scope.DsoScope)
install(TARGETS dso-scope dso-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/resources/${DSO_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/resources/${DSO_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
foreach(size 16 32 48 64)
  install(FILES ${PROJECT_SOURCE_DIR}/resources/icons/dso-scope-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME ${DSO_APP_ID}.png)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_PACKAGE_NAME dso-scope)
set(CPACK_PACKAGE_VENDOR "dso-scope developers")
set(CPACK_PACKAGE_CONTACT "dso-scope developers <dso-scope@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Front-end for a serial-attached digital storage oscilloscope")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libqt6core6 (>= 6.4), libqt6gui6 (>= 6.4), libqt6widgets6 (>= 6.4), libqt6serialport6 (>= 6.4), qt6-qpa-plugins, libc6, libstdc++6, fonts-arphic-uming | fonts-noto-cjk")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-dejavu-core, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Front-end for a serial-attached digital storage oscilloscope\n Decodes the instrument's frame stream, plots the samples over a grid, shows both\n frequencies and the received count, logs every value, and saves and loads\n recordings as text files. Includes the dso-sim instrument simulator.")
set(CPACK_STRIP_FILES ON)
include(CPack)
