// Prints "PAINTED" on stdout at the first frame drawn after the web view's
// first page has finished loading; both start-up programs use it.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>

namespace bench {

inline void after_paint(GdkFrameClock* clock, gpointer) {
  std::puts("PAINTED");
  std::fflush(stdout);
  g_signal_handlers_disconnect_by_func(clock, reinterpret_cast<gpointer>(after_paint), nullptr);
}

inline void on_load(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  g_signal_handlers_disconnect_by_func(view, reinterpret_cast<gpointer>(on_load), nullptr);
  GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(view));
  g_signal_connect(clock, "after-paint", G_CALLBACK(after_paint), nullptr);
  gtk_widget_queue_draw(GTK_WIDGET(view));
}

inline void report_first_paint(WebKitWebView* view) { g_signal_connect(view, "load-changed", G_CALLBACK(on_load), nullptr); }

}  // namespace bench
