// A small window at the screen's top left that drags a file when pressed, as
// a file manager does. Each drag in turn offers what its MODE says, for its
// FILE:
//   several: text/uri-list among other targets, as file managers offer it
//   uris:    text/uri-list only
//   text:    plain text only
// Prints "READY" once the window shows.
//
//   drag_source MODE[:FILE]...
#include <gtk/gtk.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// The number registered with a target comes back to on_get as `info`, so targets that share a
// number are answered alike.
enum Info : guint { uri_list = 1, text = 2, netscape_url = 3 };

struct Drag {
  std::string mode;
  // Empty when no file was given or its path could not be turned into a URI.
  std::string uri;  // of its file
};
std::vector<Drag> drags;
// Index of the current drag. It runs past the end once all are done, so it is checked against the
// size before each use.
std::size_t drag = 0;

// Setting the drag source again replaces the targets of the drag before. After the last drag only
// plain text is offered, and a mode that is neither "text" nor "uris" counts as "several".
void offer(GtkWidget* widget) {
  static const GtkTargetEntry several[] = {
      {const_cast<gchar*>("text/uri-list"), 0, uri_list},
      {const_cast<gchar*>("text/plain"), 0, text},
      {const_cast<gchar*>("text/html"), 0, text},
      {const_cast<gchar*>("_NETSCAPE_URL"), 0, netscape_url},
      {const_cast<gchar*>("application/vnd.webkitgtk.smartpaste"), 0, text},
      {const_cast<gchar*>("org.webkitgtk.WebKit.custom-pasteboard-data"), 0, text},
  };
  static const GtkTargetEntry uris[] = {{const_cast<gchar*>("text/uri-list"), 0, uri_list}};
  static const GtkTargetEntry plain[] = {{const_cast<gchar*>("text/plain"), 0, text}};
  const std::string mode = drag < drags.size() ? drags[drag].mode : "text";
  if (mode == "text")
    gtk_drag_source_set(widget, GDK_BUTTON1_MASK, plain, 1, GDK_ACTION_COPY);
  else if (mode == "uris")
    gtk_drag_source_set(widget, GDK_BUTTON1_MASK, uris, 1, GDK_ACTION_COPY);
  else
    gtk_drag_source_set(widget, GDK_BUTTON1_MASK, several, G_N_ELEMENTS(several), GDK_ACTION_COPY);
}

void on_get(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint info, guint, gpointer) {
  const std::string file_uri = drag < drags.size() ? drags[drag].uri : "";
  if (info == uri_list) {
    gchar* uris[] = {const_cast<gchar*>(file_uri.c_str()), nullptr};
    gtk_selection_data_set_uris(data, uris);
  } else if (info == netscape_url) {
    // This target's format is the URI, a newline and a title. The title is the same for every
    // file.
    const std::string value = file_uri + "\ndropped.txt";
    gtk_selection_data_set(data, gtk_selection_data_get_target(data), 8,
                           reinterpret_cast<const guchar*>(value.data()), static_cast<gint>(value.size()));
  } else {
    gtk_selection_data_set_text(data, "dragged text", -1);
  }
}

// The index moves on only here because on_get still reads the current entry during the drag. A
// cancelled drag ends here too and uses up its entry.
void on_end(GtkWidget* widget, GdkDragContext*, gpointer) {
  ++drag;
  offer(widget);
}

gboolean on_map(GtkWidget*, GdkEvent*, gpointer) {
  std::puts("READY");
  // Output to a pipe is buffered, so without the flush a waiting reader would not see the line.
  std::fflush(stdout);
  return FALSE;
}

}  // namespace

int main(int argc, char** argv) {
  // Runs before the arguments are counted because it removes GTK's own options from argv.
  gtk_init(&argc, &argv);
  if (argc < 2) {
    std::fputs("usage: drag_source MODE[:FILE]...\n", stderr);
    return 2;
  }
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Only the first colon splits, so "uris:/tmp/a:b" gives the mode "uris" and the file
    // "/tmp/a:b".
    const auto colon = arg.find(':');
    Drag d{arg.substr(0, colon), ""};
    if (colon != std::string::npos) {
      // The path must be absolute: for a relative one GLib returns null, and the URI stays empty.
      g_autofree gchar* uri = g_filename_to_uri(arg.substr(colon + 1).c_str(), nullptr, nullptr);
      d.uri = uri ? uri : "";
    }
    drags.push_back(std::move(d));
  }

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "drag source");
  gtk_window_set_default_size(GTK_WINDOW(window), 120, 80);
  gtk_window_move(GTK_WINDOW(window), 0, 0);
  GtkWidget* box = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(window), box);
  offer(box);
  g_signal_connect(box, "drag-data-get", G_CALLBACK(on_get), nullptr);
  g_signal_connect(box, "drag-end", G_CALLBACK(on_end), nullptr);
  g_signal_connect(window, "map-event", G_CALLBACK(on_map), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
