// The event operations: a page's subscriptions and its own emissions.
#include "bridge/bridge.hpp"

namespace duskmere::frame {

void add_event_operations(OperationTable& operations, Bridge& bridge, EventChannel& events) {
  using nlohmann::json;
  operations.add("event", "listen", [&bridge](OperationCall& call) {
    const auto& args = call.args;
    const auto event = args.find("event");
    const auto handler = args.find("handler");
    if (event == args.end() || !event->is_string() || event->get<std::string>().empty() || handler == args.end() ||
        !handler->is_number_unsigned()) {
      call.reply->reject_message("invalid args for event|listen");
      return;
    }
    resolve_json(call.reply, bridge.listen(event->get<std::string>(), handler->get<std::uint64_t>()));
  });
  operations.add("event", "unlisten", [&bridge](OperationCall& call) {
    const auto id = call.args.find("eventId");
    // Only this page's own subscriptions can be ended.
    if (id != call.args.end() && id->is_number_unsigned()) bridge.unlisten(id->get<std::uint64_t>());
    resolve_json(call.reply, nullptr);
  });
  for (const char* name : {"emit", "emit_to"})
    operations.add("event", name, [&events](OperationCall& call) {
      const auto& args = call.args;
      const auto event = args.find("event");
      if (event == args.end() || !event->is_string()) {
        call.reply->reject_message("invalid args for event|emit");
        return;
      }
      // Serialised on the event lane, in line with every other event; the
      // answer follows the event to the page.
      const auto payload = call.args.find("payload");
      events.emit_json(event->get<std::string>(), payload == call.args.end() ? json(nullptr) : std::move(*payload),
                       [reply = call.reply] { resolve_json(reply, nullptr); });
    });
}

}  // namespace duskmere::frame
