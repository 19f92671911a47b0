// The event operations: a page's subscriptions and its own emissions.
#include "duskmere/frame/bridge_message.hpp"
#include "frame_state.hpp"

namespace duskmere::frame {

void add_event_operations(State& state) {
  using nlohmann::json;
  state.add_operation("event", "listen", [](State& s, const json& args, const Reply& reply) {
    const auto event = args.find("event");
    const auto handler = args.find("handler");
    if (event == args.end() || !event->is_string() || event->get<std::string>().empty() || handler == args.end() ||
        !handler->is_number_unsigned()) {
      reply->reject_message("invalid args for event|listen");
      return;
    }
    const std::uint64_t handler_id = handler->get<std::uint64_t>();
    const std::uint64_t generation = s.page_generation;
    const std::uint64_t id = s.events.listen(
        event->get<std::string>(), [&s, handler_id, generation, stamp = s.caller_stamp](
                                       std::string_view name, const std::string& payload, std::uint64_t listener) {
          if (generation == s.page_generation)
            run_in_channel(s, event_script(stamp, handler_id, name, payload, listener));
        });
    s.page_listeners.push_back(id);
    resolve_json(reply, id);
  });
  state.add_operation("event", "unlisten", [](State& s, const json& args, const Reply& reply) {
    const auto id = args.find("eventId");
    if (id != args.end() && id->is_number_unsigned()) {
      const auto listener = id->get<std::uint64_t>();
      // Only this page's own subscriptions can be ended.
      if (std::erase(s.page_listeners, listener) != 0) s.events.unlisten(listener);
    }
    resolve_json(reply, nullptr);
  });
  for (const char* name : {"emit", "emit_to"})
    state.add_operation("event", name, [](State& s, const json& args, const Reply& reply) {
      const auto event = args.find("event");
      if (event == args.end() || !event->is_string()) {
        reply->reject_message("invalid args for event|emit");
        return;
      }
      const auto payload = args.find("payload");
      s.events.emit(event->get<std::string>(),
                    payload == args.end() ? "null"
                                          : payload->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
      resolve_json(reply, nullptr);
    });
}

}  // namespace duskmere::frame
