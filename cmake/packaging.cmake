# Packages of the installed tree: a relocatable .tar.gz for per-user installs
# (unpack into ~/.local) and a .deb for system-wide ones, whose dependencies
# dpkg-shlibdeps derives from the libraries the launcher links.
set(CPACK_GENERATOR TGZ DEB)
set(CPACK_PACKAGE_NAME duskmere)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Duskmere developers")
set(CPACK_PACKAGE_CONTACT "Duskmere developers <launcher@${DUSKMERE_MAKER_DOMAIN}>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Duskmere launcher")
set(CPACK_PACKAGE_DESCRIPTION
    "Signs in to the Duskmere World of Warcraft 1.12 server, installs, repairs and updates the game client and starts it through Wine.")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://${DUSKMERE_WEBSITE_HOST}/")
# Debian ships stripped binaries; this also keeps the packages small.
set(CPACK_STRIP_FILES ON)
# The archive holds bin/ and share/ at its top, to unpack straight into ~/.local.
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The game itself is a Windows program started through wine.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS wine)

set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/package_generator.cmake)
include(CPack)
