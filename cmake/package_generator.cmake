# Read by cpack once per package format, before it installs the tree.
if(CPACK_GENERATOR STREQUAL "TGZ")
  # The archive is unpacked wherever the player likes: its desktop entry names
  # the program alone instead of a full path (data/desktop_entry.cmake).
  set(ENV{DUSKMERE_RELOCATABLE_ENTRY} 1)
else()
  unset(ENV{DUSKMERE_RELOCATABLE_ENTRY})
endif()
if(CPACK_GENERATOR STREQUAL "DEB")
  # Installed by the package manager, which also updates it (data/CMakeLists.txt).
  set(ENV{DUSKMERE_SYSTEM_PACKAGE} 1)
else()
  unset(ENV{DUSKMERE_SYSTEM_PACKAGE})
endif()
