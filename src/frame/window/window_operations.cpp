// The window operations that pages call: the title bar's controls and the queries.
#include "frame_state.hpp"

namespace duskmere::frame {

namespace {

using nlohmann::json;

void toggle_maximize(State& s) {
  if (s.maximized)
    gtk_window_unmaximize(s.window);
  else
    gtk_window_maximize(s.window);
}

// Window operations act on the one window; a call naming another label fails.
OpHandler on_window(std::function<json(State&)> fn) {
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
    gtk_window_begin_move_drag(s.window, static_cast<gint>(s.last_press.button), s.last_press.x_root,
                               s.last_press.y_root, s.last_press.time);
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
  auto flag = [&state](const char* name, std::function<bool(State&)> fn) {
    state.add_operation("window", name, on_window([fn = std::move(fn)](State& s) { return json(fn(s)); }));
  };
  flag("is_maximized", [](State& s) { return s.maximized; });
  flag("is_minimized", [](State& s) {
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

}  // namespace duskmere::frame
