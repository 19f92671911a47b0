// The window and its web view.
#include "window/main_window.hpp"

namespace duskmere::frame {

std::expected<void, std::string> MainWindow::set_inner_size(double width, double height) {
  if (width < 1 || height < 1) return std::unexpected("invalid window size");
  gtk_window_resize(gtk, static_cast<gint>(width + 0.5), static_cast<gint>(height + 0.5));
  return {};
}

namespace {

void set_icon(GtkWindow* window, const Icon& icon) {
  if (icon.width == 0 || icon.height == 0 || icon.rgba.size() != std::size_t{icon.width} * icon.height * 4) return;
  g_autoptr(GBytes) bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
  g_autoptr(GdkPixbuf) pixbuf =
      gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                static_cast<int>(icon.height), static_cast<int>(icon.width * 4));
  gtk_window_set_icon(window, pixbuf);
}

void apply_settings(GtkWindow* window, const WindowSettings& w) {
  gtk_window_set_title(window, w.title.c_str());
  gtk_window_set_default_size(window, static_cast<gint>(w.width + 0.5), static_cast<gint>(w.height + 0.5));
  GdkGeometry geometry{};
  int hints = 0;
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
  static_cast<MainWindow*>(data)->maximized = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  return FALSE;
}

// Remembered so that a drag region's press can start a move with the real event.
gboolean on_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto& press = static_cast<MainWindow*>(data)->last_press;
  if (event->type == GDK_BUTTON_PRESS || event->type == GDK_2BUTTON_PRESS) {
    press = {true, event->button, static_cast<gint>(event->x_root), static_cast<gint>(event->y_root), event->time};
  }
  return FALSE;
}

gboolean on_release(GtkWidget*, GdkEventButton*, gpointer data) {
  static_cast<MainWindow*>(data)->last_press.valid = false;
  return FALSE;
}

}  // namespace

void build_window(MainWindow& main, const Icon& icon, WebKitWebContext* context, WebKitUserContentManager* content) {
  // The page is dark: so are GTK's own dialogs, menus and the select popups.
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
  auto* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  apply_settings(window, main.settings);
  set_icon(window, icon);
  auto* webview = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
  main.gtk = window;
  main.webview = webview;

  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), &main);
  g_signal_connect(window, "window-state-event", G_CALLBACK(on_window_state), &main);
  g_signal_connect(webview, "button-press-event", G_CALLBACK(on_press), &main);
  g_signal_connect(webview, "button-release-event", G_CALLBACK(on_release), &main);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(webview));
}

void show_window(MainWindow& main) {
  gtk_widget_show_all(GTK_WIDGET(main.gtk));
  gtk_widget_grab_focus(GTK_WIDGET(main.webview));
}

}  // namespace duskmere::frame
