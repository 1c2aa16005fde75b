# The Debian package (`bash scripts/package`): CPack's DEB generator over the install rules.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quendal)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Quendal authors")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "IPTV player for Xtream Codes accounts and M3U playlists")
# The maintainer field must hold an address; there is none to give, and .invalid says so.
set(QUENDAL_PACKAGE_MAINTAINER "The Quendal authors <authors@quendal.invalid>" CACHE STRING
    "The Debian package's Maintainer field")
set(CPACK_PACKAGE_CONTACT "${QUENDAL_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QUENDAL_PACKAGE_MAINTAINER}")
# The releases in Debian's changelog form (a Debian package must carry one), dated as the
# AppStream file's (install.cmake).
configure_file(${QUENDAL_DIST_DIR}/changelog.in ${CMAKE_BINARY_DIR}/dist/changelog @ONLY)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/dist/changelog.gz
    COMMAND gzip -9nf -k ${CMAKE_BINARY_DIR}/dist/changelog
    DEPENDS ${CMAKE_BINARY_DIR}/dist/changelog VERBATIM)
add_custom_target(quendal_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/dist/changelog.gz)
add_dependencies(quendal_dist quendal_changelog)
install(FILES ${CMAKE_BINARY_DIR}/dist/changelog.gz DESTINATION ${QUENDAL_DOC_INSTALL_DIR})
install(FILES ${QUENDAL_DIST_DIR}/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
        RENAME quendal)

set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Quendal turns Xtream Codes accounts and M3U playlists into one catalogue of
live channels, movies and series with a programme guide, and plays them
through libmpv. It has profiles, a parental PIN, downloads for offline
viewing, DLNA and Cast casting, a phone remote, backups and connection
diagnostics, in English, French and Arabic.
.
The package also holds quendal-enrichment, the service that answers the
title pages' metadata requests, with a systemd user unit to run it on this
machine.")
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Libraries from the binaries; the QML modules the UI imports are loaded by the engine, which the
# linker never sees, so they are named here (with the modules those import in turn).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(QUENDAL_QML_PACKAGES
    qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-templates
    qml6-module-qtquick-layouts qml6-module-qtquick-window qml6-module-qtquick-shapes
    qml6-module-qtquick-dialogs qml6-module-qt-labs-folderlistmodel qml6-module-qtqml-workerscript
    qml6-module-qtmultimedia qml6-module-qt5compat-graphicaleffects)
string(JOIN ", " CPACK_DEBIAN_PACKAGE_DEPENDS ${QUENDAL_QML_PACKAGES})
# The faces the UI names (Latin, Arabic, the emoji of avatars and the app's mark), the session
# bus's Secret Service that keeps the playlists' passwords, and the Wayland platform (X11's is in
# libqt6gui6), which Qt then picks by itself on a Wayland desktop.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "fonts-roboto, fonts-noto-core, fonts-noto-color-emoji, gnome-keyring, qt6-wayland")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
# The user unit names the program by the package's own prefix (see install.cmake).
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)

include(CPack)
