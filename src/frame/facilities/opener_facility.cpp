// The opener facility: addresses handed to the desktop.
#include "duskmere/frame/url_opening.hpp"
#include "facilities/facilities.hpp"

namespace duskmere::frame {

void add_opener_operations(OperationTable& operations, const MainWindow& window) {
  // Hands the address to the desktop's default handler; nothing goes through a shell.
  operations.add("opener", "open_url", [&window](OperationCall& call) {
    const auto url = call.args.find("url");
    if (url == call.args.end() || !url->is_string()) return call.reply->reject_message("missing required key url");
    const std::string address = url->get<std::string>();
    if (!url_opening_allowed(address)) return call.reply->reject_message("Not allowed to open url " + address);
    g_autoptr(GError) error = nullptr;
    if (!gtk_show_uri_on_window(window.gtk, address.c_str(), GDK_CURRENT_TIME, &error))
      return call.reply->reject_message(std::string("failed to open url: ") + error->message);
    resolve_json(call.reply, nullptr);
  });
}

}  // namespace duskmere::frame
