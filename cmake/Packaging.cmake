# Installation and the Debian package (cpack -G DEB in a Release build tree; scripts/package.sh).
include(GNUInstallDirs)

install(TARGETS bookcheck RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES packaging/bookcheck.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES packaging/bookcheck.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES packaging/org.example.bookcheck.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# Debian wants the changelog compressed, and without a time stamp so that builds repeat.
set(BOOKCHECK_CHANGELOG_GZ ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog.Debian.gz)
add_custom_command(OUTPUT ${BOOKCHECK_CHANGELOG_GZ}
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_SOURCE_DIR}/packaging/changelog
            ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog.Debian
    COMMAND gzip -n -9 -f ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog.Debian
    DEPENDS packaging/changelog
    VERBATIM)
add_custom_target(bookcheck_changelog ALL DEPENDS ${BOOKCHECK_CHANGELOG_GZ})
install(FILES packaging/copyright ${BOOKCHECK_CHANGELOG_GZ} DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The manual page, compressed the same way.
set(BOOKCHECK_MANPAGE_GZ ${CMAKE_CURRENT_BINARY_DIR}/packaging/bookcheck.1.gz)
add_custom_command(OUTPUT ${BOOKCHECK_MANPAGE_GZ}
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_SOURCE_DIR}/packaging/bookcheck.1
            ${CMAKE_CURRENT_BINARY_DIR}/packaging/bookcheck.1
    COMMAND gzip -n -9 -f ${CMAKE_CURRENT_BINARY_DIR}/packaging/bookcheck.1
    DEPENDS packaging/bookcheck.1
    VERBATIM)
add_custom_target(bookcheck_manpage ALL DEPENDS ${BOOKCHECK_MANPAGE_GZ})
install(FILES ${BOOKCHECK_MANPAGE_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# Lintian's own notes on this package (why a tag does not apply), where lintian looks for them.
install(FILES packaging/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME bookcheck)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME bookcheck)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "bookcheck developers <bookcheck@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "stock-taking of a school library with a barcode reader")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "図書点検 records every book barcode scanned on the shelves in a persistent\n"
    "check list, reports at once a number the library database does not know,\n"
    "and exchanges the list with other PCs as CSV files. Started from the menu,\n"
    "it keeps its data in ~/.local/share/bookcheck.")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION education)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Libraries the program links are found by dpkg-shlibdeps (needs dpkg-dev). What it loads or
# reads at run time is named here: the Japanese fonts the forms use, Qt's Japanese
# translations and the alert sound. The X11 platform plugin is part of libqt6gui6.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-ipafont, qt6-translations-l10n, sound-theme-freedesktop")
# Opening the spreadsheet export, and a native window on a Wayland desktop.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, qt6-wayland")
include(CPack)
