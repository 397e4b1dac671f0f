# The Linux package of the desktop program: corvane_<version>_<arch>.deb with the binary, its menu
# entry and hicolor icons, the machine's settings file (a conffile, shipped commented), and the runtime libraries it links as dependencies (dpkg-shlibdeps).
# Build it from a release configuration with `cpack` in the build folder.

# Builds that WebDriver may drive are for tests only and never become a package.
if(WIN32 OR NOT TARGET corvane OR CORVANE_AUTOMATION)
  return()
endif()

include(GNUInstallDirs)
# The entry and icon names follow the application id, which is also the window's class, so
# desktops match the running window to its menu entry.
set(corvane_app_id app.corvane.desktop)

install(TARGETS corvane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT desktop)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/${corvane_app_id}.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT desktop)
foreach(size 16 24 32 48 64 256)
  install(FILES ${PROJECT_SOURCE_DIR}/desktop/shell/icon/logo-${size}.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
    RENAME ${corvane_app_id}.png COMPONENT desktop)
endforeach()
install(FILES ${CMAKE_CURRENT_LIST_DIR}/desktop/desktop.conf DESTINATION /etc/corvane COMPONENT desktop)
include(${CMAKE_CURRENT_LIST_DIR}/copyright.cmake)
corvane_install_copyright(corvane desktop nlohmann-json)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME corvane)
set(CPACK_PACKAGE_VENDOR "Corvane Health Ltd.")
set(CPACK_PACKAGE_CONTACT "Corvane Health Ltd. <support@corvane.app>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Corvane 中醫病歷助理: desktop assistant for Traditional Chinese medicine records")
set(CPACK_PACKAGE_DESCRIPTION "Drafts, checks and signs Traditional Chinese medicine visit records with the\nCorvane record service, and copies signed records for pasting into the clinic's HIS.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# Only the desktop program's files, whatever else the project installs.
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};desktop;/")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/desktop/conffiles)
# The page is Traditional Chinese; without a CJK font it shows boxes.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS fonts-noto-cjk)
include(CPack)
