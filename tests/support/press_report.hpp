// Test programs on a real window print "PRESS <monotonic milliseconds>" for
// every button press on their web view: the test that clicks measures from it.
#pragma once

#include <gtk/gtk.h>

#include <cstdio>

#include "timing.hpp"

namespace duskmere::test {

// A "button-press-event" handler that lets the press through.
inline gboolean report_press(GtkWidget*, GdkEventButton* event, gpointer) {
  if (event->type != GDK_BUTTON_PRESS) return FALSE;  // not the extra events of a double click
  std::printf("PRESS %lld\n", now_ms());
  std::fflush(stdout);
  return FALSE;
}

}  // namespace duskmere::test
