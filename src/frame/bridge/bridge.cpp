// The native end of the bridge. The page's nativeBridge hands its calls to the
// channel script, which runs in a script world of its own in the top document
// and alone holds the invoke key and the message handler; it posts each call
// in pieces. Here the pieces are checked (key, then origin class) before
// anything of a message is parsed, large messages are parsed off the GTK
// thread, and calls are delivered one at a time in the order they came.
#include <algorithm>
#include <exception>
#include <memory>
#include <string>

#include "duskmere/frame/asset_origin.hpp"
#include "duskmere/frame/capability_check.hpp"
#include "duskmere/frame/bridge_message.hpp"
#include "duskmere/frame/main_thread.hpp"
#include "duskmere/frame/url.hpp"
#include "frame_state.hpp"
#include "scripts.hpp"

namespace duskmere::frame {

namespace {

constexpr const char* channel_name = "duskmere";
constexpr const char* channel_world = "duskmere-bridge";

// Owns a message's reply to the channel script, which waits for it before it
// posts the next piece.
class Ack {
 public:
  Ack(WebKitScriptMessageReply* reply, JSCValue* message)
      : reply_(webkit_script_message_reply_ref(reply)),
        context_(JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)))) {}
  Ack(Ack&& other) noexcept : reply_(std::exchange(other.reply_, nullptr)), context_(std::exchange(other.context_, nullptr)) {}
  Ack& operator=(Ack&&) = delete;
  ~Ack() {
    if (reply_) {
      g_autoptr(JSCValue) done = jsc_value_new_null(context_);
      webkit_script_message_reply_return_value(reply_, done);
      webkit_script_message_reply_unref(reply_);
    }
    if (context_) g_object_unref(context_);
  }

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
};

// Answers travel back on the GTK thread, and only to the document that asked:
// the channel script of any other drops them. The script is made on the
// answering thread, which for a large answer is seldom the GTK thread.
Reply make_reply(State& state, std::uint64_t id, std::string stamp) {
  const std::uint64_t generation = state.page_generation;
  return std::make_shared<Responder>([&state, id, generation, stamp = std::move(stamp)](bool ok, std::string text) {
    std::string script = settle_script(stamp, id, ok, text);
    text = {};
    post_to_main([&state, generation, script = std::move(script)]() mutable {
      if (generation == state.page_generation) run_in_channel(state, script);
      // A large script is freed on a worker: that takes as long as building it.
      if (script.size() > inline_parse_bytes) state.runtime.spawn_quick([script = std::move(script)] {});
    });
  });
}

template <typename Fn>
void guarded(const Reply& reply, Fn&& fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    reply->reject_message(e.what());
  }
}

// A large value is freed on a worker: that takes as long as building it.
void release(State& state, nlohmann::json&& value) {
  if (value.is_structured() && !value.empty())
    state.runtime.spawn_quick([value = std::move(value)]() mutable { value = nullptr; });
}

void deliver(State& state, BridgeCall& call, const std::string& stamp, bool large) {
  assert_main_thread();
  Reply reply = make_reply(state, call.id, stamp);
  state.caller_stamp = stamp;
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
    if (large) release(state, std::move(call.args));
    return;
  }

  Invocation invocation{call.name, std::move(call.args), reply};
  guarded(reply, [&] {
    if (!state.handler || !state.handler(state, invocation))
      reply->reject_message("Command " + call.name + " not found");
  });
  if (large) release(state, std::move(invocation.args));
}

// A whole message from the page on show.
void take_message(State& state, std::string text, std::string stamp, Ack ack) {
  if (text.size() <= inline_parse_bytes) {
    auto call = parse_bridge_call(std::move(text));
    { Ack done = std::move(ack); }  // the next message may come while this one runs
    if (call) deliver(state, *call, stamp, false);
    return;
  }
  state.parsing = true;
  const std::uint64_t generation = state.page_generation;
  auto ack_owner = std::make_shared<Ack>(std::move(ack));
  state.runtime.spawn_quick([&state, generation, text = std::move(text), stamp = std::move(stamp), ack_owner]() mutable {
    auto call = std::make_shared<std::optional<BridgeCall>>(parse_bridge_call(std::move(text)));
    post_to_main([&state, generation, call, stamp = std::move(stamp), ack_owner]() mutable {
      state.parsing = false;
      ack_owner.reset();
      if (*call && generation == state.page_generation) deliver(state, **call, stamp, true);
      if (*call) release(state, std::move((*call)->args));
      while (!state.parsing && !state.waiting.empty()) {
        auto next = std::move(state.waiting.front());
        state.waiting.pop_front();
        next();
      }
    });
  });
}

void refuse_too_large(State& state, const std::string& header, const std::string& stamp) {
  if (auto call = parse_call_header(header))
    make_reply(state, call->id, stamp)->reject_message("bridge message too large");
}

gboolean on_piece(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  auto& state = *static_cast<State*>(data);
  assert_main_thread();
  if (!jsc_value_is_string(value)) {
    webkit_script_message_reply_return_error_message(reply, "not a bridge message");
    return TRUE;
  }
  g_autofree gchar* posted = jsc_value_to_string(value);
  // A wrong key is dropped without an answer or a trace.
  const auto chunk = posted ? read_chunk(posted, state.key) : std::nullopt;
  if (!chunk) {
    webkit_script_message_reply_return_error_message(reply, "not a bridge message");
    return TRUE;
  }
  Ack ack(reply, value);

  auto& in = state.inbound;
  // A message left unfinished by a document that went away is dropped.
  if (in.active && in.stamp != chunk->stamp) in = {};
  if (!in.active) {
    // A page outside the origin classes costs nothing beyond its pieces.
    in = {true, !check_command(state.app_manifest.capabilities, state.page_uri), false, state.page_generation,
          std::string(chunk->stamp), {}};
  }
  if (!in.discard && !in.too_large) {
    if (in.text.size() + chunk->text.size() > max_message_bytes) {
      // Only the header is kept, to answer the call.
      in.too_large = true;
      if (in.text.find('\n') == std::string::npos) in.text.append(chunk->text.substr(0, max_header_bytes));
      const auto newline = in.text.find('\n');
      if (newline == std::string::npos) in.discard = true;
      else in.text.resize(newline);
    } else {
      in.text.append(chunk->text);
    }
  }
  if (!chunk->last) return TRUE;

  State::Inbound done = std::move(state.inbound);
  state.inbound = {};
  if (done.discard || done.generation != state.page_generation) return TRUE;
  if (done.too_large) {
    refuse_too_large(state, done.text, done.stamp);
    return TRUE;
  }
  if (state.parsing) {
    auto held = std::make_shared<Ack>(std::move(ack));
    state.waiting.push_back([&state, generation = done.generation, text = std::move(done.text),
                             stamp = std::move(done.stamp), held]() mutable {
      if (generation == state.page_generation)
        take_message(state, std::move(text), std::move(stamp), std::move(*held));
    });
    return TRUE;
  }
  take_message(state, std::move(done.text), std::move(done.stamp), std::move(ack));
  return TRUE;
}

// Origins of the pages that the channel script posts for, as "scheme://host[:port]".
nlohmann::json admitted_origins(const CapabilityTable& table) {
  nlohmann::json origins = nlohmann::json::array();
  for (const auto& grant : table.grants)
    for (const auto& entry : grant.entries) {
      if (entry.origin != OriginClass::website) continue;
      auto url = parse_url(entry.url_pattern);
      if (!url) continue;
      std::string origin = url->scheme + "://" + url->host + (url->port.empty() ? "" : ":" + url->port);
      if (std::find(origins.begin(), origins.end(), origin) == origins.end()) origins.push_back(origin);
    }
  return origins;
}

void add_script(WebKitUserContentManager* content, const std::string& source, const char* world) {
  // Top frame only: no framed page ever gets a bridge.
  g_autoptr(WebKitUserScript) script =
      world ? webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, nullptr, nullptr)
            : webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
}

}  // namespace

void run_in_channel(State& state, const std::string& script) {
  assert_main_thread();
  webkit_web_view_evaluate_javascript(state.webview, script.c_str(), static_cast<gssize>(script.size()),
                                      channel_world, nullptr, nullptr, nullptr, nullptr);
}

void install_bridge(State& state, WebKitUserContentManager* content) {
  const nlohmann::json settings = {
      {"key", state.key},
      {"handler", channel_name},
      {"callEvent", scripts::call_event},
      {"answerEvent", scripts::answer_event},
      {"eventEvent", scripts::event_event},
      {"stampChars", stamp_chars},
      {"localOrigin", local_origin()},
      {"websiteOrigins", admitted_origins(state.app_manifest.capabilities)},
      {"maxMessage", max_message_bytes},
      {"maxQueued", max_queued_units},
      {"chunk", chunk_units},
  };
  add_script(content, scripts::called_with(scripts::source::channel(), settings), channel_world);
  for (const std::string& source : state.app_manifest.bridge_scripts) add_script(content, source, nullptr);
  g_signal_connect(content, (std::string("script-message-with-reply-received::") + channel_name).c_str(),
                   G_CALLBACK(on_piece), &state);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, channel_name, channel_world);
}

}  // namespace duskmere::frame
