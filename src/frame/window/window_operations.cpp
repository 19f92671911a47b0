// The window operations that pages call: the title bar's controls and the queries.
#include "window/main_window.hpp"

namespace duskmere::frame {

namespace {

using nlohmann::json;

void toggle_maximize(MainWindow& w) {
  if (w.maximized)
    gtk_window_unmaximize(w.gtk);
  else
    gtk_window_maximize(w.gtk);
}

// Window operations act on the one window; a call naming another label fails.
OpHandler on_window(MainWindow& window, std::function<json(MainWindow&)> fn) {
  return [&window, fn = std::move(fn)](OperationCall& call) {
    const auto label = call.args.find("label");
    if (label != call.args.end() && !(label->is_string() && *label == window.settings.label)) {
      call.reply->reject_message("window not found");
      return;
    }
    resolve_json(call.reply, fn(window));
  };
}

json size_of(int w, int h) { return {{"width", w}, {"height", h}}; }
json position_of(int x, int y) { return {{"x", x}, {"y", y}}; }

}  // namespace

void add_window_operations(OperationTable& operations, MainWindow& window) {
  auto add = [&](const char* name, std::function<json(MainWindow&)> fn) {
    operations.add("window", name, on_window(window, std::move(fn)));
  };
  add("close", [](MainWindow&) -> json { exit_now(0); });
  add("minimize", [](MainWindow& s) {
    gtk_window_iconify(s.gtk);
    return json(nullptr);
  });
  add("maximize", [](MainWindow& s) {
    gtk_window_maximize(s.gtk);
    return json(nullptr);
  });
  add("unmaximize", [](MainWindow& s) {
    gtk_window_unmaximize(s.gtk);
    return json(nullptr);
  });
  for (const char* name : {"toggle_maximize", "internal_toggle_maximize"})
    add(name, [](MainWindow& s) {
      toggle_maximize(s);
      return json(nullptr);
    });
  operations.add("window", "start_dragging", [&window](OperationCall& call) {
    Press& press = window.last_press;
    if (!press.valid) {
      call.reply->reject_message("no pointer press to start dragging from");
      return;
    }
    gtk_window_begin_move_drag(window.gtk, static_cast<gint>(press.button), press.x_root, press.y_root, press.time);
    press.valid = false;
    resolve_json(call.reply, nullptr);
  });

  // Queries.
  add("windows", [](MainWindow& s) { return json::array({s.settings.label}); });
  add("title", [](MainWindow& s) { return json(gtk_window_get_title(s.gtk)); });
  add("scale_factor", [](MainWindow& s) { return json(gtk_widget_get_scale_factor(GTK_WIDGET(s.gtk))); });
  add("inner_size", [](MainWindow& s) {
    GtkAllocation a;
    gtk_widget_get_allocation(GTK_WIDGET(s.webview), &a);
    return size_of(a.width, a.height);
  });
  add("outer_size", [](MainWindow& s) {
    int w = 0, h = 0;
    gtk_window_get_size(s.gtk, &w, &h);
    return size_of(w, h);
  });
  for (const char* name : {"inner_position", "outer_position"})
    add(name, [](MainWindow& s) {
      int x = 0, y = 0;
      gtk_window_get_position(s.gtk, &x, &y);
      return position_of(x, y);
    });
  auto flag = [&add](const char* name, std::function<bool(MainWindow&)> fn) {
    add(name, [fn = std::move(fn)](MainWindow& s) { return json(fn(s)); });
  };
  flag("is_maximized", [](MainWindow& s) { return s.maximized; });
  flag("is_minimized", [](MainWindow& s) {
    GdkWindow* w = gtk_widget_get_window(GTK_WIDGET(s.gtk));
    return w && (gdk_window_get_state(w) & GDK_WINDOW_STATE_ICONIFIED);
  });
  flag("is_fullscreen", [](MainWindow& s) {
    GdkWindow* w = gtk_widget_get_window(GTK_WIDGET(s.gtk));
    return w && (gdk_window_get_state(w) & GDK_WINDOW_STATE_FULLSCREEN);
  });
  flag("is_focused", [](MainWindow& s) { return gtk_window_is_active(s.gtk) != FALSE; });
  flag("is_decorated", [](MainWindow& s) { return gtk_window_get_decorated(s.gtk) != FALSE; });
  flag("is_resizable", [](MainWindow& s) { return gtk_window_get_resizable(s.gtk) != FALSE; });
  flag("is_visible", [](MainWindow& s) { return gtk_widget_get_visible(GTK_WIDGET(s.gtk)) != FALSE; });
  flag("is_enabled", [](MainWindow& s) { return gtk_widget_get_sensitive(GTK_WIDGET(s.gtk)) != FALSE; });
  for (const char* name : {"is_maximizable", "is_minimizable", "is_closable"}) flag(name, [](MainWindow&) { return true; });
  flag("is_always_on_top", [](MainWindow&) { return false; });

  operations.add("webview", "webviews", [&window](OperationCall& call) {
    const std::string& label = window.settings.label;
    resolve_json(call.reply, json::array({{{"label", label}, {"windowLabel", label}}}));
  });
}

}  // namespace duskmere::frame
