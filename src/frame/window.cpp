/*
 * Builds the one GTK window around its web view and answers the page's window, webview and app
 * operations. create_window applies the manifest's settings, installs the bridge, connects the
 * signals and loads the start page. The signal handlers then keep the shared State current, and
 * operations read that State or ask GTK; start_dragging, for one, depends on the press that
 * on_press recorded. The handlers hold a plain pointer to State, which therefore has to outlive
 * the window.
 */
#include <cstring>

#include "frame_state.hpp"

namespace duskmere::frame {

std::expected<void, std::string> MainWindow::set_inner_size(double width, double height) {
  // Sizes below 1 are refused because gtk_window_resize needs positive values. Adding 0.5 below
  // rounds to the nearest pixel, as the cast alone cuts off the fraction: 799.6 becomes 800, not
  // 799.
  if (width < 1 || height < 1) return std::unexpected("invalid window size");
  gtk_window_resize(window_, static_cast<gint>(width + 0.5), static_cast<gint>(height + 0.5));
  return {};
}

namespace {

void set_icon(GtkWindow* window, const Icon& icon) {
  // The pixbuf reads `height` rows of width * 4 bytes, so the data must match exactly: a 32 by 32
  // icon needs 4096 bytes. With any other size no icon is set. The product is computed as size_t,
  // so it does not wrap at 32 bits.
  if (icon.width == 0 || icon.height == 0 || icon.rgba.size() != std::size_t{icon.width} * icon.height * 4) return;
  GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                                static_cast<int>(icon.height), static_cast<int>(icon.width * 4));
  g_bytes_unref(bytes);
  gtk_window_set_icon(window, pixbuf);
  g_object_unref(pixbuf);
}

void apply_settings(GtkWindow* window, const WindowSettings& w) {
  gtk_window_set_title(window, w.title.c_str());
  gtk_window_set_default_size(window, static_cast<gint>(w.width + 0.5), static_cast<gint>(w.height + 0.5));
  GdkGeometry geometry{};
  int hints = 0;
  // One given bound is enough to set a hint, but the hint covers both axes, so the other axis gets
  // a neutral value: 0 for a minimum, G_MAXSHORT (32767) for a maximum. With only min_width 800,
  // the minimum is 800 by 0.
  if (w.min_width || w.min_height) {
    geometry.min_width = static_cast<gint>(w.min_width.value_or(0) + 0.5);
    geometry.min_height = static_cast<gint>(w.min_height.value_or(0) + 0.5);
    hints |= GDK_HINT_MIN_SIZE;
  }
  if (w.max_width || w.max_height) {
    geometry.max_width = w.max_width ? static_cast<gint>(*w.max_width + 0.5) : G_MAXSHORT;
    geometry.max_height = w.max_height ? static_cast<gint>(*w.max_height + 0.5) : G_MAXSHORT;
    hints |= GDK_HINT_MAX_SIZE;
  }
  if (hints) gtk_window_set_geometry_hints(window, nullptr, &geometry, static_cast<GdkWindowHints>(hints));
  if (w.centered) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  gtk_window_set_decorated(window, w.decorations);
  gtk_window_set_resizable(window, w.resizable);
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer) { exit_now(0); }

gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  static_cast<State*>(data)->maximized = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  return FALSE;
}

// Remembered so that a drag region's press can start a move with the real event.
gboolean on_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto& press = static_cast<State*>(data)->last_press;
  if (event->type == GDK_BUTTON_PRESS || event->type == GDK_2BUTTON_PRESS) {
    press = {true, event->button, static_cast<gint>(event->x_root), static_cast<gint>(event->y_root), event->time};
  }
  // FALSE lets the event go on to WebKit; otherwise the page would get no clicks.
  return FALSE;
}

gboolean on_release(GtkWidget*, GdkEventButton*, gpointer data) {
  // After the release no button is held for a move to follow, so start_dragging is refused until
  // the next press.
  static_cast<State*>(data)->last_press.valid = false;
  return FALSE;
}

// Dropped files and folders become readable through the file-system facility.
void admit_dropped(State& state) {
  // A folder is admitted with everything below it, a file by itself. Clearing both fields
  // afterwards keeps a later drag from admitting these paths again.
  for (const auto& path : state.drag_paths) {
    if (g_file_test(path.c_str(), G_FILE_TEST_IS_DIR))
      state.fs_scope->allow_folder(path, true);
    else
      state.fs_scope->allow_file(path);
  }
  state.drag_paths.clear();
  state.drop_pending = false;
}

// The data can come before or after the drop, so either handler can finish the job. Data that
// comes first is only stored, because merely dragging across the window must not admit a file; if
// on_drag_drop has already run, drop_pending is set and the paths are admitted here.
void on_drag_data(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData* data, guint, guint, gpointer user) {
  auto& state = *static_cast<State*>(user);
  state.drag_paths.clear();
  if (gchar** uris = gtk_selection_data_get_uris(data)) {
    // g_filename_from_uri returns null for a URI that is not a local file, such as a dragged web
    // link, and that entry is skipped.
    for (gchar** uri = uris; *uri; ++uri)
      if (gchar* path = g_filename_from_uri(*uri, nullptr, nullptr)) {
        state.drag_paths.emplace_back(path);
        g_free(path);
      }
    g_strfreev(uris);
  }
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

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  auto& state = *static_cast<State*>(data);
  const char* uri = webkit_web_view_get_uri(view);
  state.page_uri = uri ? uri : "";
  ++state.page_generation;
  // The old page's listeners have to go: the new page numbers its handlers from 1 again, so an
  // event meant for the old handler 1 could reach an unrelated function.
  for (auto id : state.page_listeners) state.events.unlisten(id);
  state.page_listeners.clear();
}

}  // namespace

void create_window(State& state) {
  const WindowSettings& settings = state.app_manifest.window;
  auto* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  apply_settings(window, settings);
  set_icon(window, state.app_manifest.icon);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // The bridge goes into the content manager before the view exists, so the first page already has
  // it.
  install_bridge(state, content);
  auto* webview = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", webkit_web_context_get_default(),
                                               "user-content-manager", content, nullptr));
  g_object_unref(content);

  state.window = window;
  state.webview = webview;
  state.main_window = std::make_unique<MainWindow>(window);

  // Connected before the load starts, so on_load_changed sees the first page commit too.
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), &state);
  g_signal_connect(window, "window-state-event", G_CALLBACK(on_window_state), &state);
  g_signal_connect(webview, "button-press-event", G_CALLBACK(on_press), &state);
  g_signal_connect(webview, "button-release-event", G_CALLBACK(on_release), &state);
  g_signal_connect(webview, "drag-data-received", G_CALLBACK(on_drag_data), &state);
  g_signal_connect(webview, "drag-drop", G_CALLBACK(on_drag_drop), &state);
  g_signal_connect(webview, "load-changed", G_CALLBACK(on_load_changed), &state);

  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(webview));
  webkit_web_view_load_uri(webview, settings.start_url.c_str());
  gtk_widget_show_all(GTK_WIDGET(window));
  gtk_widget_grab_focus(GTK_WIDGET(webview));
}

namespace {

using nlohmann::json;

// This only asks the window manager; s.maximized changes later, when on_window_state hears of the
// result.
void toggle_maximize(State& s) {
  if (s.maximized)
    gtk_window_unmaximize(s.window);
  else
    gtk_window_maximize(s.window);
}

// Window operations act on the one window; a call naming another label fails.
OpHandler on_window(std::function<json(State&)> fn) {
  // A missing label passes, while a label that is not a string fails. fn runs only after this
  // test, and its return value becomes the answer.
  return [fn = std::move(fn)](State& s, const json& args, const Reply& reply) {
    const auto label = args.find("label");
    if (label != args.end() && !(label->is_string() && *label == s.app_manifest.window.label)) {
      reply->reject_message("window not found");
      return;
    }
    resolve_json(reply, fn(s));
  };
}

json size_of(int w, int h) { return {{"width", w}, {"height", h}}; }
json position_of(int x, int y) { return {{"x", x}, {"y", y}}; }

}  // namespace

void add_window_operations(State& state) {
  state.add_operation("window", "close", on_window([](State&) -> json { exit_now(0); }));
  state.add_operation("window", "minimize", on_window([](State& s) {
    gtk_window_iconify(s.window);
    return json(nullptr);
  }));
  state.add_operation("window", "maximize", on_window([](State& s) {
    gtk_window_maximize(s.window);
    return json(nullptr);
  }));
  state.add_operation("window", "unmaximize", on_window([](State& s) {
    gtk_window_unmaximize(s.window);
    return json(nullptr);
  }));
  for (const char* name : {"toggle_maximize", "internal_toggle_maximize"})
    state.add_operation("window", name, on_window([](State& s) {
      toggle_maximize(s);
      return json(nullptr);
    }));
  state.add_operation("window", "start_dragging", [](State& s, const json&, const Reply& reply) {
    if (!s.last_press.valid) {
      reply->reject_message("no pointer press to start dragging from");
      return;
    }
    // The window manager carries out the move and needs the button, root position and time of the
    // real press.
    gtk_window_begin_move_drag(s.window, static_cast<gint>(s.last_press.button), s.last_press.x_root,
                               s.last_press.y_root, s.last_press.time);
    // One press starts one move. The release may go to the window manager instead of the view, so
    // on_release cannot be relied on to clear this.
    s.last_press.valid = false;
    resolve_json(reply, nullptr);
  });

  // Queries.
  state.add_operation("window", "windows", on_window([](State& s) { return json::array({s.app_manifest.window.label}); }));
  state.add_operation("window", "title", on_window([](State& s) { return json(gtk_window_get_title(s.window)); }));
  state.add_operation("window", "scale_factor",
                      on_window([](State& s) { return json(gtk_widget_get_scale_factor(GTK_WIDGET(s.window))); }));
  state.add_operation("window", "inner_size", on_window([](State& s) {
    GtkAllocation a;
    gtk_widget_get_allocation(GTK_WIDGET(s.webview), &a);
    return size_of(a.width, a.height);
  }));
  state.add_operation("window", "outer_size", on_window([](State& s) {
    int w = 0, h = 0;
    gtk_window_get_size(s.window, &w, &h);
    return size_of(w, h);
  }));
  for (const char* name : {"inner_position", "outer_position"})
    state.add_operation("window", name, on_window([](State& s) {
      int x = 0, y = 0;
      gtk_window_get_position(s.window, &x, &y);
      return position_of(x, y);
    }));
  // Wraps a yes-or-no query. The stored handler keeps only fn; the captured `state` serves just
  // for registering, and each call gets its State as an argument.
  auto flag = [&state](const char* name, std::function<bool(State&)> fn) {
    state.add_operation("window", name, on_window([fn = std::move(fn)](State& s) { return json(fn(s)); }));
  };
  flag("is_maximized", [](State& s) { return s.maximized; });
  flag("is_minimized", [](State& s) {
    // There is no GdkWindow until the window is realized, and the answer is then false.
    GdkWindow* w = gtk_widget_get_window(GTK_WIDGET(s.window));
    return w && (gdk_window_get_state(w) & GDK_WINDOW_STATE_ICONIFIED);
  });
  flag("is_fullscreen", [](State& s) {
    GdkWindow* w = gtk_widget_get_window(GTK_WIDGET(s.window));
    return w && (gdk_window_get_state(w) & GDK_WINDOW_STATE_FULLSCREEN);
  });
  flag("is_focused", [](State& s) { return gtk_window_is_active(s.window) != FALSE; });
  flag("is_decorated", [](State& s) { return gtk_window_get_decorated(s.window) != FALSE; });
  flag("is_resizable", [](State& s) { return gtk_window_get_resizable(s.window) != FALSE; });
  flag("is_visible", [](State& s) { return gtk_widget_get_visible(GTK_WIDGET(s.window)) != FALSE; });
  flag("is_enabled", [](State& s) { return gtk_widget_get_sensitive(GTK_WIDGET(s.window)) != FALSE; });
  for (const char* name : {"is_maximizable", "is_minimizable", "is_closable"}) flag(name, [](State&) { return true; });
  flag("is_always_on_top", [](State&) { return false; });

  state.add_operation("webview", "webviews", [](State& s, const json&, const Reply& reply) {
    resolve_json(reply, json::array({{{"label", s.app_manifest.window.label}, {"windowLabel", s.app_manifest.window.label}}}));
  });
}

void add_app_operations(State& state) {
  auto value = [&state](const char* name, std::function<json(State&)> fn) {
    state.add_operation("app", name,
                        [fn = std::move(fn)](State& s, const json&, const Reply& reply) { resolve_json(reply, fn(s)); });
  };
  value("version", [](State& s) { return json(s.app_manifest.version); });
  value("name", [](State& s) { return json(s.app_manifest.product_name); });
  value("identifier", [](State& s) { return json(s.app_manifest.identifier); });
  // These functions report the WebKitGTK library loaded at run time, not the headers the program
  // was built with.
  value("frame_version", [](State&) {
    return json(std::to_string(webkit_get_major_version()) + "." + std::to_string(webkit_get_minor_version()) + "." +
                std::to_string(webkit_get_micro_version()));
  });
}

}  // namespace duskmere::frame
