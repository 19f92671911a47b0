# Packages of the installed tree: a relocatable .tar.gz for per-user installs
# (unpack into ~/.local) and a .deb for system-wide ones, whose dependencies
# dpkg-shlibdeps derives from the libraries the launcher links.
set(CPACK_GENERATOR TGZ DEB)
set(CPACK_PACKAGE_NAME duskmere)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Duskmere developers")
set(CPACK_PACKAGE_CONTACT "${DUSKMERE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "game launcher and client installer for the Duskmere server")
# Wrapped for the control file; each blank line becomes a paragraph break.
set(CPACK_PACKAGE_DESCRIPTION [[
Signs in to the Duskmere World of Warcraft 1.12 server, shows realm status,
news, the roster and the coin tasks of the account, installs, repairs and
updates the game client and starts it through Wine.

The game client is a 32-bit Windows program: on amd64, Wine's 32-bit part is
needed as well (dpkg --add-architecture i386, then install wine32).]])
set(CPACK_PACKAGE_HOMEPAGE_URL "${DUSKMERE_HOMEPAGE}")
# Debian ships stripped binaries; this also keeps the packages small.
set(CPACK_STRIP_FILES ON)
# The archive holds bin/ and share/ at its top, to unpack straight into ~/.local.
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The launcher is installed as a game, in /usr/games (data/CMakeLists.txt).
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Added to what dpkg-shlibdeps finds: libcurl only recommends the certificates,
# and without them no HTTPS host verifies.
set(CPACK_DEBIAN_PACKAGE_DEPENDS ca-certificates)
# The game itself is a Windows program started through wine; the page's bug
# link is a colour emoji.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "wine, fonts-noto-color-emoji")

set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/package_generator.cmake)
include(CPack)
