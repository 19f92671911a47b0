#include "duskmere/frame/url_opening.hpp"
#include "frame_state.hpp"

namespace duskmere::frame {

namespace {

using nlohmann::json;

// Hands the address to the desktop's default handler; nothing goes through a shell.
void op_open_url(State& s, const json& args, const Reply& reply) {
  const auto url = args.find("url");
  if (url == args.end() || !url->is_string()) return reply->reject_message("missing required key url");
  const std::string address = url->get<std::string>();
  if (!url_opening_allowed(address)) return reply->reject_message("Not allowed to open url " + address);
  g_autoptr(GError) error = nullptr;
  if (!gtk_show_uri_on_window(s.window, address.c_str(), GDK_CURRENT_TIME, &error))
    return reply->reject_message(std::string("failed to open url: ") + error->message);
  resolve_json(reply, nullptr);
}

}  // namespace

void add_opener_operations(State& state) { state.add_operation("opener", "open_url", op_open_url); }

}  // namespace duskmere::frame
