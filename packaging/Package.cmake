# The Debian package (make package): what an install adds beside the program and its bundle (menu
# entry, icon, start at login, documentation), and CPack's DEB generator. The install rules are the
# one list of the package's files; the version is project()'s.

set(OLVEX_PACKAGING_DIR "${CMAKE_CURRENT_LIST_DIR}")
set(OLVEX_PACKAGING_BUILD_DIR "${CMAKE_BINARY_DIR}/packaging")

# The menu entry and the entry that starts the agent at login (the tests validate both).
set(OLVEX_MENU_ENTRY "${OLVEX_PACKAGING_BUILD_DIR}/applications/${PROJECT_NAME}.desktop")
set(OLVEX_AUTOSTART_ENTRY "${OLVEX_PACKAGING_BUILD_DIR}/autostart/${PROJECT_NAME}.desktop")
configure_file("${OLVEX_PACKAGING_DIR}/olvex-student.desktop.in" "${OLVEX_MENU_ENTRY}" @ONLY)
configure_file("${OLVEX_PACKAGING_DIR}/olvex-student-autostart.desktop.in" "${OLVEX_AUTOSTART_ENTRY}" @ONLY)

# Debian keeps its changelogs and manual pages compressed, without a time stamp in the gzip header
# (-n) so the same sources make the same package.
find_program(OLVEX_GZIP gzip REQUIRED)
set(OLVEX_CHANGELOG_GZ "${OLVEX_PACKAGING_BUILD_DIR}/changelog.gz")
set(OLVEX_MANPAGE_GZ "${OLVEX_PACKAGING_BUILD_DIR}/${PROJECT_NAME}.1.gz")
add_custom_command(OUTPUT "${OLVEX_CHANGELOG_GZ}"
    COMMAND "${OLVEX_GZIP}" -9nc "${OLVEX_PACKAGING_DIR}/changelog" > "${OLVEX_CHANGELOG_GZ}"
    DEPENDS "${OLVEX_PACKAGING_DIR}/changelog")
add_custom_command(OUTPUT "${OLVEX_MANPAGE_GZ}"
    COMMAND "${OLVEX_GZIP}" -9nc "${OLVEX_PACKAGING_DIR}/olvex-student.1" > "${OLVEX_MANPAGE_GZ}"
    DEPENDS "${OLVEX_PACKAGING_DIR}/olvex-student.1")
add_custom_target(olvex_packaging_files ALL DEPENDS "${OLVEX_CHANGELOG_GZ}" "${OLVEX_MANPAGE_GZ}")

set(OLVEX_DOC_DIR "${CMAKE_INSTALL_DATADIR}/doc/${PROJECT_NAME}")
install(FILES "${OLVEX_MENU_ENTRY}" DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
# /etc/xdg/autostart for the prefix /usr (GNUInstallDirs' full path), a configuration file of the
# package: an administrator's Hidden=true in it survives upgrades.
install(FILES "${OLVEX_AUTOSTART_ENTRY}" DESTINATION "${CMAKE_INSTALL_FULL_SYSCONFDIR}/xdg/autostart")
# The windows' icon from the bundle is the menu's icon too: one picture.
install(FILES "${PROJECT_SOURCE_DIR}/resources/images/app_icon.svg"
    DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps" RENAME "${PROJECT_NAME}.svg")
install(FILES "${OLVEX_MANPAGE_GZ}" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
install(FILES "${OLVEX_PACKAGING_DIR}/copyright" "${OLVEX_CHANGELOG_GZ}"
    "${OLVEX_PACKAGING_DIR}/group.olvex.student.json.example"
    DESTINATION "${OLVEX_DOC_DIR}")

# CPack: one .deb named as Debian names it, olvex-student_<version>_amd64.deb (a native package: the
# version has no Debian revision).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME "${PROJECT_NAME}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "The Olvex Student developers")
set(CPACK_PACKAGE_CONTACT "Olvex Student maintainers <maintainers@users.noreply.c-seed-ea74cb6b.example>")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION education)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "")
# CPack puts the one space in front of each line of the long description.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "student agent of the Olvex classroom
Olvex Student runs on a student's X11 desktop and joins one teacher's class
over TCP, directly or through a relay server found by an HTTPS lookup. It
sends screen thumbnails and the live screen, shows the teacher's shared
screen, locks the screen, shows messages, carries a chat, ends forbidden
programs, moves files both ways and offers a note tool with a canvas.")
# The libraries the program links, as dpkg-shlibdeps finds them in the stripped binary.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt loads its X11 platform plugin at run time, so no linked library names its package (libqt6gui6
# only recommends it): without it the agent cannot open a window.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
# The Korean string table and the buttons' labels are drawn in NanumGothic; another font shows them
# too, less well.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-nanum")
# The program is installed unstripped; CPack moves its debug information into
# olvex-student-dbgsym_<version>_amd64.ddeb beside the package and strips the packaged one
# (objcopy --strip-unneeded, with a debug link to the .ddeb's file by build ID).
set(CPACK_STRIP_FILES OFF)
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA "${OLVEX_PACKAGING_DIR}/conffiles")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Folders 0755 and files 0644 whatever the builder's umask.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
