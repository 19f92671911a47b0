// The widgets that WebKit fills with a page's text: script dialogs (alert,
// confirm, prompt, leaving the page) and tooltips. Laying out millions of
// characters holds the window's thread for seconds, so no page hands GTK more
// than a bounded text; pages outside the origin classes get no dialog at all.
#include <memory>
#include <string>

#include "window/dialog_response.hpp"
#include "window/page_widgets.hpp"

namespace duskmere::frame {

namespace {

constexpr glong max_dialog_chars = 1000;
constexpr glong max_tooltip_chars = 1000;

// The first `max` characters of UTF-8 `text`; a text cut short ends in an
// ellipsis when `mark` is set. Only the part kept is read.
std::string cut(const char* text, glong max, bool mark) {
  if (!text) return {};
  const char* end = text;
  for (glong n = 0; *end && n < max; ++n) end = g_utf8_next_char(end);
  std::string kept(text, end);
  if (*end && mark) kept += "\u2026";
  return kept;
}

// A script dialog shown by the frame. The page waits until it is closed:
// that happens when the dialog is answered or, at the latest, destroyed.
class OpenDialog {
 public:
  explicit OpenDialog(WebKitScriptDialog* dialog) : dialog_(webkit_script_dialog_ref(dialog)) {}
  OpenDialog(const OpenDialog&) = delete;
  OpenDialog& operator=(const OpenDialog&) = delete;
  ~OpenDialog() {
    webkit_script_dialog_close(dialog_);
    webkit_script_dialog_unref(dialog_);
  }
  WebKitScriptDialog* dialog() const { return dialog_; }
  GtkWidget* entry = nullptr;  // a prompt's answer field

 private:
  WebKitScriptDialog* dialog_;
};

void on_response(GtkDialog* widget, gint response, gpointer data) {
  auto* open = static_cast<OpenDialog*>(data);
  const bool ok = response == GTK_RESPONSE_OK;
  switch (webkit_script_dialog_get_dialog_type(open->dialog())) {
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
      webkit_script_dialog_confirm_set_confirmed(open->dialog(), ok);
      break;
    case WEBKIT_SCRIPT_DIALOG_PROMPT:
      if (ok) webkit_script_dialog_prompt_set_text(open->dialog(), gtk_entry_get_text(GTK_ENTRY(open->entry)));
      break;
    default:
      break;
  }
  gtk_widget_destroy(GTK_WIDGET(widget));  // closes the script dialog with the answer set
}

// The page waits for the answer; the window's thread does not.
void show(const MainWindow& window, WebKitScriptDialog* dialog) {
  const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
  const bool alert = type == WEBKIT_SCRIPT_DIALOG_ALERT;
  const std::string message = cut(webkit_script_dialog_get_message(dialog), max_dialog_chars, true);
  GtkWidget* widget = gtk_message_dialog_new(
      window.gtk, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      alert ? GTK_MESSAGE_INFO : GTK_MESSAGE_QUESTION, alert ? GTK_BUTTONS_OK : GTK_BUTTONS_OK_CANCEL, "%s",
      message.c_str());
  gtk_window_set_title(GTK_WINDOW(widget), window.settings.title.c_str());
  gtk_dialog_set_default_response(GTK_DIALOG(widget), GTK_RESPONSE_OK);
  auto open = std::make_unique<OpenDialog>(dialog);
  if (type == WEBKIT_SCRIPT_DIALOG_PROMPT) {
    open->entry = gtk_entry_new();
    const std::string initial = cut(webkit_script_dialog_prompt_get_default_text(dialog), max_dialog_chars, false);
    gtk_entry_set_text(GTK_ENTRY(open->entry), initial.c_str());
    gtk_entry_set_activates_default(GTK_ENTRY(open->entry), TRUE);
    gtk_container_add(GTK_CONTAINER(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(widget))), open->entry);
  }
  connect_response(widget, G_CALLBACK(on_response), std::move(open));
  gtk_widget_show_all(widget);
}

gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
  const auto& widgets = *static_cast<const PageWidgets*>(data);
  if (widgets.bridge.document_origin()) {
    show(widgets.window, dialog);
    return TRUE;
  }
  // No dialog: confirm gives false, prompt null, alert nothing, and nothing
  // holds the window on such a page.
  const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
  if (type == WEBKIT_SCRIPT_DIALOG_CONFIRM) webkit_script_dialog_confirm_set_confirmed(dialog, FALSE);
  if (type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
  return TRUE;
}

void cut_labels(GtkWidget* widget, gpointer) {
  if (GTK_IS_LABEL(widget)) {
    const char* text = gtk_label_get_text(GTK_LABEL(widget));
    const std::string kept = cut(text, max_tooltip_chars, true);
    if (text && kept.size() < std::char_traits<char>::length(text)) gtk_label_set_text(GTK_LABEL(widget), kept.c_str());
  } else if (GTK_IS_CONTAINER(widget)) {
    gtk_container_forall(GTK_CONTAINER(widget), cut_labels, nullptr);
  }
}

// WebKit keeps a tooltip's text to itself and hands it to GTK's tooltip
// window in its own query; the text is cut there before GTK lays it out.
gboolean on_query_tooltip(GtkWidget* widget, gint x, gint y, gboolean keyboard, GtkTooltip* tooltip, gpointer) {
  const auto query = GTK_WIDGET_GET_CLASS(widget)->query_tooltip;
  if (!query || !query(widget, x, y, keyboard, tooltip)) return FALSE;
  const GType tooltip_window = g_type_from_name("GtkTooltipWindow");
  g_autoptr(GList) windows = gtk_window_list_toplevels();  // the windows themselves are not ours
  for (GList* it = windows; it; it = it->next)
    if (tooltip_window && G_TYPE_CHECK_INSTANCE_TYPE(it->data, tooltip_window)) cut_labels(GTK_WIDGET(it->data), nullptr);
  return TRUE;
}

}  // namespace

void watch_page_widgets(PageWidgets& widgets) {
  WebKitWebView* view = widgets.window.webview;
  g_signal_connect(view, "script-dialog", G_CALLBACK(on_script_dialog), &widgets);
  g_signal_connect(view, "query-tooltip", G_CALLBACK(on_query_tooltip), &widgets);
}

}  // namespace duskmere::frame
