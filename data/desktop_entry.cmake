# Install-time step: writes the desktop entry for the prefix being installed.
#
# A per-user prefix such as ~/.local has its bin folder on the session's PATH
# only from the next login on, and menus hide entries whose program is not
# found, so the entry names the installed program by its full path. The
# relocatable archive cannot know where it will be unpacked and names the
# program alone (its cpack run sets DUSKMERE_RELOCATABLE_ENTRY).

if(IS_ABSOLUTE "${DUSKMERE_BINDIR}")
  set(_program "${DUSKMERE_BINDIR}/duskmere-launcher")
else()
  set(_program "${CMAKE_INSTALL_PREFIX}/${DUSKMERE_BINDIR}/duskmere-launcher")
endif()
if(DEFINED ENV{DUSKMERE_RELOCATABLE_ENTRY})
  set(_program duskmere-launcher)
endif()

# Quoting of the Exec key: a path with reserved characters goes in double
# quotes, inside which " ` $ and \ take a backslash; then the key's value is
# escaped as every desktop-entry string is (\ doubled) and % is doubled.
if(NOT _program MATCHES "^[-A-Za-z0-9_./+,@=]+$")
  string(REPLACE "\\" "\\\\" _program "${_program}")
  foreach(c "\"" "`" "$")
    string(REPLACE "${c}" "\\${c}" _program "${_program}")
  endforeach()
  set(_program "\"${_program}\"")
endif()
string(REPLACE "\\" "\\\\" _program "${_program}")
string(REPLACE "%" "%%" DESKTOP_EXEC "${_program}")

# Staged per destination, so installs into different prefixes can run at once.
string(SHA1 _key "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
set(_staged "${DUSKMERE_ENTRY_STAGING}/${_key}/${DUSKMERE_ENTRY_NAME}")
configure_file("${DUSKMERE_ENTRY_TEMPLATE}" "${_staged}" @ONLY)
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/${DUSKMERE_ENTRY_DIR}" TYPE FILE FILES "${_staged}")
