# The Linux package of the record service: corvane-service_<version>_<arch>.deb with the binary,
# its systemd unit, a commented settings file, and maintainer scripts that create the
# corvane-service system user. One build folder makes one package through CPack: the desktop
# program's when it builds that (deb.cmake), else this one. Build it with `cpack` in the build
# folder.

if(WIN32 OR NOT TARGET corvane-service OR DEFINED CPACK_PACKAGE_NAME)
  return()
endif()

include(GNUInstallDirs)
set(corvane_service_pkg ${CMAKE_CURRENT_LIST_DIR}/service)
install(TARGETS corvane-service RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT service)
install(FILES ${corvane_service_pkg}/corvane-service.service DESTINATION lib/systemd/system COMPONENT service)
# Holds the model's key: readable by root alone (systemd reads it before dropping to the user).
install(FILES ${corvane_service_pkg}/corvane-service.env DESTINATION /etc/default RENAME corvane-service
  PERMISSIONS OWNER_READ OWNER_WRITE COMPONENT service)
include(${CMAKE_CURRENT_LIST_DIR}/copyright.cmake)
corvane_install_copyright(corvane-service service boost nlohmann-json)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME corvane-service)
set(CPACK_PACKAGE_VENDOR "Corvane Health Ltd.")
set(CPACK_PACKAGE_CONTACT "Corvane Health Ltd. <support@corvane.app>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Corvane record service: records, drafting and audit for Corvane 中醫病歷助理")
set(CPACK_PACKAGE_DESCRIPTION "Stores patients, visits with their revisions and hash-chained audit and access\nlogs in SQLite, drafts records with an AI and checks them for gaps. Runs as the\ncorvane-service systemd unit; verify and backup commands for the operator.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};service;/")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# useradd, for the system user; the conversion profiles the drafter loads at run time for notes typed
# in simplified characters (the library itself comes in through shlibdeps).
set(CPACK_DEBIAN_PACKAGE_DEPENDS "passwd, libopencc-data")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  ${corvane_service_pkg}/postinst ${corvane_service_pkg}/prerm ${corvane_service_pkg}/postrm
  ${corvane_service_pkg}/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CORVANE_SERVICE_PACKAGE ON)
include(CPack)
