/*
 * Builds the table of grants that says which origin class may call which operation. The static
 * rows group operations by facility; capability_table flattens them into one grant per operation
 * and attaches the origin entries, all bound to the window "main". Which of the two arrays a row
 * stands in decides whether local pages get the operation as well as website pages.
 */
#include <array>
#include <string>

#include "duskmere/manifest/app_manifest.hpp"

namespace duskmere::manifest {

namespace {

// The operations member only refers to its braced list. The lists live as long as the
// namespace-scope arrays they initialize; a copy of an Ops built inside a function could outlive
// its list.
struct Ops {
  std::string_view facility;
  std::initializer_list<std::string_view> operations;
};

// Default grants of the frame's own facilities and the plug-ins, for both
// origin classes.
const Ops both_classes[] = {
    {"app", {"version", "name", "frame_version", "identifier", "bundle_type", "register_listener", "remove_listener"}},
    {"event", {"listen", "unlisten", "emit", "emit_to"}},
    {"image", {"new", "from_bytes", "from_path", "rgba", "size"}},
    {"menu",
     {"new", "append", "prepend", "insert", "remove", "remove_at", "items", "get", "popup", "create_default",
      "set_as_app_menu", "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_as_help_menu_for_nsapp", "text",
      "set_text", "is_enabled", "set_enabled", "set_accelerator", "is_checked", "set_checked", "set_icon"}},
    {"path", {"resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename", "is_absolute"}},
    {"resources", {"close"}},
    {"tray",
     {"new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title", "set_visible",
      "set_temp_dir_path", "set_icon_as_template", "set_show_menu_on_left_click"}},
    {"webview", {"webviews", "position", "size", "toggle_devtools"}},
    {"window",
     {"windows", "scale_factor", "inner_position", "outer_position", "inner_size", "outer_size", "is_fullscreen",
      "is_minimized", "is_maximized", "is_focused", "is_decorated", "is_resizable", "is_maximizable",
      "is_minimizable", "is_closable", "is_visible", "is_enabled", "is_always_on_top", "title", "current_monitor",
      "primary_monitor", "monitor_from_point", "available_monitors", "cursor_position", "theme"}},
    {"window", {"internal_toggle_maximize"}},
    // The launcher's own: the title bar that the page draws.
    {"window", {"close", "minimize", "start_dragging", "toggle_maximize"}},
    {"dialog", {"message", "open", "save"}},
    {"fs",
     {"mkdir", "read_dir", "read_file", "read_text_file", "read_text_file_lines", "read_text_file_lines_next",
      "exists"}},
    // Scope names that the file-system defaults list among operations; no call carries them.
    {"fs", {"scope-app", "scope-app-index"}},
    {"process", {"exit", "restart"}},
    {"opener", {"open_url"}},
};

// The launcher's own, for website pages only.
const Ops website_only[] = {{"window", {"maximize", "unmaximize"}}};

}  // namespace

frame::CapabilityTable capability_table(std::string_view website_host) {
  const std::string pattern = "https://" + std::string(website_host) + "/**";
  const frame::GrantEntry local{frame::OriginClass::local, {}, {"main"}, {}, std::nullopt};
  const frame::GrantEntry website{frame::OriginClass::website, pattern, {"main"}, {}, std::nullopt};

  frame::CapabilityTable table;
  // Rows are not merged, so a facility may have several, as "window" does. An operation named in
  // two rows would get two grants.
  for (const auto& ops : both_classes)
    for (auto op : ops.operations)
      table.grants.push_back({std::string(ops.facility), std::string(op), {local, website}});
  // These grants carry the website entry alone; moving a name to both_classes would open it to
  // local pages too.
  for (const auto& ops : website_only)
    for (auto op : ops.operations) table.grants.push_back({std::string(ops.facility), std::string(op), {website}});
  table.facility_scopes.push_back({"fs", {}, {}});
  return table;
}

}  // namespace duskmere::manifest
