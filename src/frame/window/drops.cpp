// Files and folders dropped onto the window become readable through the
// file-system facility. WebKit asks for a drag's data target by target while
// the pointer only hovers: the paths of all of one drag's targets are
// gathered, and admitted only when that drag is dropped.
#include <algorithm>

#include "window/drops.hpp"

namespace duskmere::frame {

namespace {

// Time that data of a drop's targets may still take to come after the drop.
constexpr guint drop_grace_seconds = 5;

void clear_drag(Drops& drops) { drops.drag = {}; }

// The drag that `context` belongs to; a new one starts from nothing.
Drops::Drag& drag_of(Drops& drops, GdkDragContext* context) {
  if (drops.drag.context.get() != context) {
    clear_drag(drops);
    drops.drag.context.reset(GDK_DRAG_CONTEXT(g_object_ref(context)));
  }
  return drops.drag;
}

void admit_gathered(Drops& drops) {
  for (const auto& path : drops.drag.paths) {
    if (g_file_test(path.c_str(), G_FILE_TEST_IS_DIR))
      drops.scope.allow_folder(path, true);
    else
      drops.scope.allow_file(path);
  }
  drops.drag.paths.clear();
}

// Clears the drag of `context` later, unless it has been dropped by then
// (or, with `dropped_too`, whatever happened to it).
void clear_later(Drops& drops, GdkDragContext* context, bool dropped_too, guint seconds) {
  struct Later {
    Drops* drops;
    GObjectHandle<GdkDragContext> context;
    bool dropped_too;
  };
  auto* later = new Later{&drops, GObjectHandle<GdkDragContext>(GDK_DRAG_CONTEXT(g_object_ref(context))), dropped_too};
  auto run = [](gpointer data) -> gboolean {
    auto* l = static_cast<Later*>(data);
    if (l->drops->drag.context.get() == l->context.get() && (l->dropped_too || !l->drops->drag.dropped))
      clear_drag(*l->drops);
    return G_SOURCE_REMOVE;
  };
  auto destroy = [](gpointer data) { delete static_cast<Later*>(data); };
  if (seconds == 0)
    g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, run, later, destroy);
  else
    g_timeout_add_seconds_full(G_PRIORITY_DEFAULT, seconds, run, later, destroy);
}

void on_drag_data(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint, guint,
                  gpointer user) {
  auto& drops = *static_cast<Drops*>(user);
  Drops::Drag& drag = drag_of(drops, context);
  g_auto(GStrv) uris = gtk_selection_data_get_uris(data);
  for (gchar** uri = uris; uri && *uri; ++uri)
    if (g_autofree gchar* path = g_filename_from_uri(*uri, nullptr, nullptr))
      if (std::find(drag.paths.begin(), drag.paths.end(), path) == drag.paths.end()) drag.paths.emplace_back(path);
  if (drag.dropped) admit_gathered(drops);  // a target's data that came after the drop
}

gboolean on_drag_motion(GtkWidget*, GdkDragContext* context, gint, gint, guint, gpointer user) {
  drag_of(*static_cast<Drops*>(user), context);
  return FALSE;  // WebKit answers the motion itself
}

// GTK also sends a leave just before a drop: the drag is cleared once that
// drop would have come.
void on_drag_leave(GtkWidget*, GdkDragContext* context, guint, gpointer user) {
  clear_later(*static_cast<Drops*>(user), context, false, 0);
}

gboolean on_drag_drop(GtkWidget*, GdkDragContext* context, gint, gint, guint, gpointer user) {
  auto& drops = *static_cast<Drops*>(user);
  drag_of(drops, context).dropped = true;
  admit_gathered(drops);
  clear_later(drops, context, true, drop_grace_seconds);
  return FALSE;  // WebKit handles the drop itself
}

}  // namespace

void watch_drops(Drops& drops, WebKitWebView* view) {
  g_signal_connect(view, "drag-data-received", G_CALLBACK(on_drag_data), &drops);
  g_signal_connect(view, "drag-motion", G_CALLBACK(on_drag_motion), &drops);
  g_signal_connect(view, "drag-leave", G_CALLBACK(on_drag_leave), &drops);
  g_signal_connect(view, "drag-drop", G_CALLBACK(on_drag_drop), &drops);
}

}  // namespace duskmere::frame
