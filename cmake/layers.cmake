# The layers the build holds to. A library's headers are reachable only
# through what it links, so a forbidden link is the only way an arrow could run
# back up; the configuration fails on one.

# Every target `target` links, directly or through others.
function(_duskmere_link_closure target out)
  set(seen)
  set(queue ${target})
  while(queue)
    list(POP_FRONT queue current)
    if(NOT TARGET ${current} OR current IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${current})
    get_target_property(type ${current} TYPE)
    set(links)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(direct ${current} LINK_LIBRARIES)
      if(direct)
        list(APPEND links ${direct})
      endif()
    endif()
    get_target_property(interface ${current} INTERFACE_LINK_LIBRARIES)
    if(interface)
      list(APPEND links ${interface})
    endif()
    foreach(link ${links})
      # $<LINK_ONLY:x> from static libraries' private links.
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" link "${link}")
      list(APPEND queue ${link})
    endforeach()
  endwhile()
  list(REMOVE_ITEM seen ${target})
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

function(duskmere_forbid_links target)
  _duskmere_link_closure(${target} closure)
  foreach(forbidden ${ARGN})
    if(forbidden IN_LIST closure)
      message(FATAL_ERROR "${target} must not link ${forbidden}")
    endif()
  endforeach()
endfunction()

# The foundations: no GTK, no GLib, nothing of the game's tools or above.
duskmere_forbid_links(duskmere_base PkgConfig::GTKWEB PkgConfig::GLIB duskmere_core duskmere_downloads
                      duskmere_frame_base duskmere_frame duskmere_manifest duskmere_commands duskmere_app)
# The game's tools: no GTK, no frame.
duskmere_forbid_links(duskmere_core PkgConfig::GTKWEB duskmere_downloads duskmere_frame_base duskmere_frame
                      duskmere_manifest duskmere_commands duskmere_app)
# The frame knows nothing of the launcher: the foundations only.
duskmere_forbid_links(duskmere_frame_base PkgConfig::GTKWEB duskmere_core duskmere_downloads duskmere_manifest
                      duskmere_commands duskmere_app)
duskmere_forbid_links(duskmere_frame duskmere_core duskmere_downloads duskmere_manifest duskmere_commands duskmere_app)
duskmere_forbid_links(duskmere_manifest duskmere_core duskmere_downloads duskmere_commands duskmere_app)
