/*
 * Runs the calls a page posts to the web view and sends each answer back as a script evaluated in
 * that page. install_bridge writes the key into the scripts and connects on_message, which parses
 * a message, compares its key and passes it to deliver for the permission checks and dispatch.
 * Replies, event listeners and the signal handler hold State by bare reference or pointer, so it
 * must outlive them. Answers and events are run only while page_generation still has the value it
 * had when the call was taken.
 */
#include <exception>
#include <string>

#include "duskmere/frame/acl.hpp"
#include "duskmere/frame/bridge_message.hpp"
#include "frame_state.hpp"

namespace duskmere::frame {

namespace {

constexpr const char* channel_name = "duskmere";
constexpr std::string_view key_placeholder = "__DUSKMERE_INVOKE_KEY__";

void evaluate(State& state, const std::string& script) {
  webkit_web_view_evaluate_javascript(state.webview, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
}

// Answers travel back on the GTK thread, and only to the page that asked.
Reply make_reply(State& state, std::uint64_t id) {
  const std::uint64_t generation = state.page_generation;
  return std::make_shared<Responder>([&state, id, generation](bool ok, std::string text) {
    // The generation is compared inside the posted task, since the page may change between the
    // answer and its turn on the GTK thread. A call taken at generation 4 whose task runs at 5 is
    // dropped silently.
    post_to_main([&state, id, generation, ok, text = std::move(text)] {
      if (generation == state.page_generation) evaluate(state, settle_script(id, ok, text));
    });
  });
}

// Turns a std::exception into a rejection, so that it does not unwind into the C code that emitted
// the signal. It covers only what fn throws before it returns, not work that fn leaves for later.
template <typename Fn>
void guarded(const Reply& reply, Fn&& fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    reply->reject_message(e.what());
  }
}

void deliver(State& state, BridgeCall& call) {
  Reply reply = make_reply(state, call.id);
  const std::string& page_url = state.page_uri;
  const auto& table = state.app_manifest.capabilities;
  const std::string refused = "Command " + call.name + " not allowed by ACL";

  // The origin is judged before anything else of the call, its form included.
  if (!check_command(table, page_url)) {
    reply->reject_message(refused);
    return;
  }
  if (call.is_operation) {
    const std::string& label = state.app_manifest.window.label;
    if (!check_operation(table, call.facility, call.operation, CallSite{label, label, page_url})) {
      reply->reject_message(refused);
      return;
    }
  }
  // An op message without a facility reaches this point with is_operation still false, so it has
  // skipped the grant check; this return keeps it from being run as a command.
  if (call.malformed) {
    reply->reject_message(*call.malformed);
    return;
  }

  if (call.is_operation) {
    const auto op = state.operations.find({call.facility, call.operation});
    if (op == state.operations.end()) {
      reply->reject_message(call.name + " is not supported");
      return;
    }
    guarded(reply, [&] { op->second(state, call.args, reply); });
    return;
  }

  // The arguments are moved but the name is copied, because the rejection below still needs it.
  Invocation invocation{call.name, std::move(call.args), reply};
  guarded(reply, [&] {
    if (!state.handler || !state.handler(state, invocation))
      reply->reject_message("Command " + call.name + " not found");
  });
}

void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto& state = *static_cast<State*>(data);
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!value || !jsc_value_is_string(value)) return;
  gchar* text = jsc_value_to_string(value);
  if (!text) return;
  auto call = parse_bridge_call(text);
  // The parsed call owns its strings, so the buffer can go before the key is compared, and both
  // outcomes free it.
  g_free(text);
  // A wrong key is dropped without an answer or a trace.
  if (!call || call->key != state.key) return;
  deliver(state, *call);
}

}  // namespace

void install_bridge(State& state, WebKitUserContentManager* content) {
  // js_string adds the quotes itself, so the placeholder must stand bare in a script, not inside a
  // string literal.
  const std::string key = js_string(state.key);
  // Each source is copied, so the manifest's own texts keep their placeholder.
  for (std::string source : state.app_manifest.bridge_scripts) {
    for (auto at = source.find(key_placeholder); at != std::string::npos; at = source.find(key_placeholder, at))
      source.replace(at, key_placeholder.size(), key);
    // Top frame only: a framed page of another origin never gets the key.
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  }
  // The part after the two colons must equal the name registered below. Connecting first means no
  // message can arrive without a receiver.
  g_signal_connect(content, (std::string("script-message-received::") + channel_name).c_str(),
                   G_CALLBACK(on_message), &state);
  webkit_user_content_manager_register_script_message_handler(content, channel_name);
}

void add_event_operations(State& state) {
  using nlohmann::json;
  state.add_operation("event", "listen", [](State& s, const json& args, const Reply& reply) {
    const auto event = args.find("event");
    const auto handler = args.find("handler");
    // A handler of 7 passes; -1, 7.5 and a quoted 7 are refused.
    if (event == args.end() || !event->is_string() || event->get<std::string>().empty() || handler == args.end() ||
        !handler->is_number_unsigned()) {
      reply->reject_message("invalid args for event|listen");
      return;
    }
    const std::uint64_t handler_id = handler->get<std::uint64_t>();
    const std::uint64_t generation = s.page_generation;
    const std::uint64_t id = s.events.listen(
        event->get<std::string>(),
        [&s, handler_id, generation](std::string_view name, const std::string& payload, std::uint64_t listener) {
          if (generation == s.page_generation) evaluate(s, event_script(handler_id, name, payload, listener));
        });
    // Recorded so that unlisten can tell this page's subscriptions from others; the id answered
    // below is what the page passes back as eventId.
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
    // An unknown or missing eventId is answered like a successful one.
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
      // An absent payload is sent as the JSON text null. The replace handler substitutes invalid
      // UTF-8, where the default would throw.
      s.events.emit(event->get<std::string>(),
                    payload == args.end() ? "null"
                                          : payload->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
      resolve_json(reply, nullptr);
    });
}

}  // namespace duskmere::frame
