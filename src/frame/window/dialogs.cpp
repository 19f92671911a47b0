// The dialog facility: message boxes and file choosers, over the window.
#include <memory>
#include <string>
#include <utility>

#include "window/dialog_response.hpp"
#include "window/dialogs.hpp"

namespace duskmere::frame {

namespace {

using nlohmann::json;

std::string text_arg(const json& args, const char* key, std::string fallback = {}) {
  const auto it = args.find(key);
  return it != args.end() && it->is_string() ? it->get<std::string>() : fallback;
}

bool flag_arg(const json& args, const char* key) {
  const auto it = args.find(key);
  return it != args.end() && it->is_boolean() && it->get<bool>();
}

// A call's state, owned by its dialog.
struct Pending {
  FsScope* scope;
  Reply reply;
  bool folders = false, multiple = false, recursive = false, save = false;
};

void on_message_response(GtkDialog* dialog, gint, gpointer data) {
  const Reply reply = static_cast<Pending*>(data)->reply;
  gtk_widget_destroy(GTK_WIDGET(dialog));
  resolve_json(reply, true);
}

// Non-modal: the page goes on while it is open.
void show_message(MainWindow& window, const json& args, const Reply& reply) {
  const std::string kind = text_arg(args, "kind", "info");
  const GtkMessageType type =
      kind == "error" ? GTK_MESSAGE_ERROR : kind == "warning" ? GTK_MESSAGE_WARNING : GTK_MESSAGE_INFO;
  GtkWidget* dialog =
      gtk_message_dialog_new(window.gtk, GTK_DIALOG_DESTROY_WITH_PARENT, type, GTK_BUTTONS_OK, "%s",
                             text_arg(args, "message").c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), text_arg(args, "title", window.settings.title).c_str());
  gtk_window_set_modal(GTK_WINDOW(dialog), FALSE);
  connect_response(dialog, G_CALLBACK(on_message_response), std::make_unique<Pending>(Pending{nullptr, reply}));
  gtk_widget_show(dialog);
}

json chosen_paths(GtkFileChooser* chooser, Pending& p) {
  json paths = json::array();
  g_autoptr(GSList) files = gtk_file_chooser_get_filenames(chooser);
  for (GSList* it = files; it; it = it->next) {
    g_autofree gchar* name = static_cast<gchar*>(std::exchange(it->data, nullptr));
    // What the player chose becomes readable through the file-system facility.
    if (p.folders)
      p.scope->allow_folder(name, p.recursive);
    else
      p.scope->allow_file(name);
    g_autofree gchar* display = g_filename_display_name(name);
    paths.push_back(display);
  }
  return paths;
}

void on_chooser_response(GtkDialog* dialog, gint response, gpointer data) {
  auto& pending = *static_cast<Pending*>(data);
  const Reply reply = pending.reply;
  json result = nullptr;
  if (response == GTK_RESPONSE_ACCEPT) {
    json paths = chosen_paths(GTK_FILE_CHOOSER(dialog), pending);
    if (pending.multiple)
      result = std::move(paths);
    else if (!paths.empty())
      result = paths[0];
  }
  gtk_widget_destroy(GTK_WIDGET(dialog));
  resolve_json(reply, result);
}

void show_chooser(MainWindow& window, FsScope& scope, const json& args, const Reply& reply, bool save) {
  auto pending = std::make_unique<Pending>(Pending{&scope, reply});
  pending->save = save;
  pending->folders = !save && flag_arg(args, "directory");
  pending->multiple = !save && flag_arg(args, "multiple");
  pending->recursive = flag_arg(args, "recursive");
  const GtkFileChooserAction action = save               ? GTK_FILE_CHOOSER_ACTION_SAVE
                                      : pending->folders ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                         : GTK_FILE_CHOOSER_ACTION_OPEN;
  const std::string title = text_arg(args, "title", save ? "Save File" : pending->folders ? "Open Folder" : "Open File");
  GtkWidget* dialog = gtk_file_chooser_dialog_new(title.c_str(), window.gtk, action, "_Cancel", GTK_RESPONSE_CANCEL,
                                                  save ? "_Save" : "_Open", GTK_RESPONSE_ACCEPT, nullptr);
  auto* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, pending->multiple);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, save);
  const std::string start = text_arg(args, "defaultPath");
  if (!start.empty()) {
    if (g_file_test(start.c_str(), G_FILE_TEST_IS_DIR)) {
      gtk_file_chooser_set_current_folder(chooser, start.c_str());
    } else if (save) {
      g_autofree gchar* dir = g_path_get_dirname(start.c_str());
      g_autofree gchar* base = g_path_get_basename(start.c_str());
      if (g_file_test(dir, G_FILE_TEST_IS_DIR)) gtk_file_chooser_set_current_folder(chooser, dir);
      gtk_file_chooser_set_current_name(chooser, base);
    } else {
      gtk_file_chooser_set_filename(chooser, start.c_str());
    }
  }
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  connect_response(dialog, G_CALLBACK(on_chooser_response), std::move(pending));
  gtk_widget_show(dialog);
}

}  // namespace

void add_dialog_operations(OperationTable& operations, MainWindow& window, FsScope& scope) {
  operations.add("dialog", "message", [&window](OperationCall& call) { show_message(window, call.args, call.reply); });
  operations.add("dialog", "open", [&window, &scope](OperationCall& call) {
    show_chooser(window, scope, call.args, call.reply, false);
  });
  operations.add("dialog", "save", [&window, &scope](OperationCall& call) {
    show_chooser(window, scope, call.args, call.reply, true);
  });
}

}  // namespace duskmere::frame
