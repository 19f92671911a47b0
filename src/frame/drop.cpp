// Files and folders dropped onto the window become readable through the
// file-system facility.
#include "frame_state.hpp"

namespace duskmere::frame {

namespace {

void admit_dropped(State& state) {
  for (const auto& path : state.drag_paths) {
    if (g_file_test(path.c_str(), G_FILE_TEST_IS_DIR))
      state.fs_scope->allow_folder(path, true);
    else
      state.fs_scope->allow_file(path);
  }
  state.drag_paths.clear();
  state.drop_pending = false;
}

void on_drag_data(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData* data, guint, guint, gpointer user) {
  auto& state = *static_cast<State*>(user);
  state.drag_paths.clear();
  g_auto(GStrv) uris = gtk_selection_data_get_uris(data);
  for (gchar** uri = uris; uri && *uri; ++uri)
    if (g_autofree gchar* path = g_filename_from_uri(*uri, nullptr, nullptr)) state.drag_paths.emplace_back(path);
  if (state.drop_pending) admit_dropped(state);
}

gboolean on_drag_drop(GtkWidget*, GdkDragContext*, gint, gint, guint, gpointer user) {
  auto& state = *static_cast<State*>(user);
  if (state.drag_paths.empty())
    state.drop_pending = true;  // the data is still on its way
  else
    admit_dropped(state);
  return FALSE;  // WebKit handles the drop itself
}

}  // namespace

void watch_drops(State& state) {
  g_signal_connect(state.webview, "drag-data-received", G_CALLBACK(on_drag_data), &state);
  g_signal_connect(state.webview, "drag-drop", G_CALLBACK(on_drag_drop), &state);
}

}  // namespace duskmere::frame
