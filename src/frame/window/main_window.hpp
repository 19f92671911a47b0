// The one window and its web view, as the window's parts share them. GTK
// thread only.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "duskmere/frame/frame.hpp"
#include "facilities/operation.hpp"

namespace duskmere::frame {

// The web view's latest primary press, for moves that need the real event.
struct Press {
  bool valid = false;
  guint button = 0;
  gint x_root = 0, y_root = 0;
  guint32 time = 0;
};

class MainWindow : public Window {
 public:
  explicit MainWindow(const WindowSettings& settings) : settings(settings) {}
  std::expected<void, std::string> set_inner_size(double width, double height) override;

  const WindowSettings& settings;
  GtkWindow* gtk = nullptr;
  WebKitWebView* webview = nullptr;
  bool maximized = false;
  Press last_press;
};

// Makes the window and its web view (with `content`, on `context`); the
// window's close ends the process.
void build_window(MainWindow& window, const Icon& icon, WebKitWebContext* context, WebKitUserContentManager* content);
void show_window(MainWindow& window);

// The title bar's controls and the window's queries.
void add_window_operations(OperationTable& operations, MainWindow& window);

}  // namespace duskmere::frame
