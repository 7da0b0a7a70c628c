# Installation layout and the Debian package (scripts/package runs `cpack -G DEB`): the binary, the
# desktop entry, the icon at the usual sizes, the AppStream metainfo, copyright and changelog.
include(GNUInstallDirs)

# cpack installs what is already built (scripts/package builds first); without this it would build
# the whole tree, tests included, before every package.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(KORVANE_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)
set(KORVANE_PACKAGE_OUT ${PROJECT_BINARY_DIR}/packaging)
# The release this tree builds: the metainfo's release entry and the changelog's first entry.
set(KORVANE_RELEASE_DATE "2026-12-15")
set(KORVANE_RELEASE_DATE_RFC2822 "Tue, 15 Dec 2026 12:00:00 +0000")
set(KORVANE_PACKAGE_HOMEPAGE_HOST "${KORVANE_WEBSITE_HOST}")
if(KORVANE_PACKAGE_HOMEPAGE_HOST STREQUAL "")
  set(KORVANE_PACKAGE_HOMEPAGE_HOST "korvane.app")
endif()

configure_file(${KORVANE_PACKAGING_DIR}/linux/korvane.desktop.in
  ${KORVANE_PACKAGE_OUT}/${KORVANE_APP_ID}.desktop @ONLY)
configure_file(${KORVANE_PACKAGING_DIR}/linux/korvane.metainfo.xml.in
  ${KORVANE_PACKAGE_OUT}/${KORVANE_APP_ID}.metainfo.xml @ONLY)
configure_file(${KORVANE_PACKAGING_DIR}/linux/changelog.in ${KORVANE_PACKAGE_OUT}/changelog @ONLY)

# PNG icons drawn from the SVG at build time.
set(KORVANE_ICON_SIZES 16 24 32 48 64 128 256 512)
set(KORVANE_ICON_SVG ${PROJECT_SOURCE_DIR}/src/widgets/resources/app_icon.svg)
add_executable(korvane_render_icons ${KORVANE_PACKAGING_DIR}/render_icons.cpp)
target_link_libraries(korvane_render_icons PRIVATE Qt6::Gui Qt6::Svg)
set(KORVANE_ICON_PNGS)
foreach(size ${KORVANE_ICON_SIZES})
  list(APPEND KORVANE_ICON_PNGS ${KORVANE_PACKAGE_OUT}/icons/${size}x${size}/apps/${KORVANE_APP_ID}.png)
endforeach()
# A sanitizer build of the tool must not fail the build over Qt's allocations left at exit.
add_custom_command(OUTPUT ${KORVANE_ICON_PNGS}
  COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0 QT_QPA_PLATFORM=offscreen
          $<TARGET_FILE:korvane_render_icons> ${KORVANE_ICON_SVG} ${KORVANE_PACKAGE_OUT}/icons ${KORVANE_APP_ID}
          ${KORVANE_ICON_SIZES}
  DEPENDS korvane_render_icons ${KORVANE_ICON_SVG}
  COMMENT "Drawing the application icon"
  VERBATIM)
add_custom_command(OUTPUT ${KORVANE_PACKAGE_OUT}/changelog.gz
  COMMAND gzip -9n -c ${KORVANE_PACKAGE_OUT}/changelog > ${KORVANE_PACKAGE_OUT}/changelog.gz
  DEPENDS ${KORVANE_PACKAGING_DIR}/linux/changelog.in
  VERBATIM)
add_custom_command(OUTPUT ${KORVANE_PACKAGE_OUT}/korvane.1.gz
  COMMAND gzip -9n -c ${KORVANE_PACKAGING_DIR}/linux/korvane.1 > ${KORVANE_PACKAGE_OUT}/korvane.1.gz
  DEPENDS ${KORVANE_PACKAGING_DIR}/linux/korvane.1
  VERBATIM)
add_custom_target(korvane_package_files ALL
  DEPENDS ${KORVANE_ICON_PNGS} ${KORVANE_PACKAGE_OUT}/changelog.gz ${KORVANE_PACKAGE_OUT}/korvane.1.gz)

install(TARGETS korvane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${KORVANE_PACKAGE_OUT}/${KORVANE_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${KORVANE_PACKAGE_OUT}/${KORVANE_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${KORVANE_ICON_SVG} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
  RENAME ${KORVANE_APP_ID}.svg)
install(DIRECTORY ${KORVANE_PACKAGE_OUT}/icons/ DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
install(FILES ${KORVANE_PACKAGE_OUT}/korvane.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${KORVANE_PACKAGING_DIR}/linux/copyright ${KORVANE_PACKAGE_OUT}/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/korvane)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME korvane)
set(CPACK_PACKAGE_VERSION ${KORVANE_APP_VERSION})
set(CPACK_PACKAGE_VENDOR "The Korvane developers")
set(CPACK_PACKAGE_CONTACT "The Korvane developers <dev@korvane.app>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop client for Elasticsearch and OpenSearch clusters")
# The synopsis line comes from the summary above.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Korvane queries and inspects Elasticsearch and OpenSearch clusters through
forms and views instead of hand-written requests: searches built from filter
parts, free REST requests from templates, a per-cluster history, a JSON
compare and a view of the cluster's nodes, shards and metrics.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://${KORVANE_PACKAGE_HOMEPAGE_HOST}/")
# Depends come from the binary's shared libraries, the keychain's libqt6keychain among them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The keychain library talks to the Secret Service, which gnome-keyring or KWallet provide; the
# key-value store needs Qt's SQLite driver, a plugin no library links to.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6sql6-sqlite")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring | kwalletmanager")
include(CPack)
