// The web view of a program's window, for test programs that drive a frame
// they did not build themselves.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace duskmere::test {

// The first top-level window's web view, or null while there is none.
inline WebKitWebView* find_webview() {
  GList* windows = gtk_window_list_toplevels();
  WebKitWebView* found = nullptr;
  for (GList* it = windows; it && !found; it = it->next) {
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(it->data));
    if (child && WEBKIT_IS_WEB_VIEW(child)) found = WEBKIT_WEB_VIEW(child);
  }
  g_list_free(windows);
  return found;
}

}  // namespace duskmere::test
