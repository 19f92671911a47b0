// Reference for the start-up benchmark: a plain GTK window with a WebKitGTK
// web view loading a page from a file.
//
//   bare_webview FILE_URL
#include "first_paint.hpp"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  gtk_init(nullptr, nullptr);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "bare");
  gtk_window_set_default_size(GTK_WINDOW(window), 1100, 720);
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
  bench::report_first_paint(view);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  webkit_web_view_load_uri(view, argv[1]);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  gtk_main();
}
