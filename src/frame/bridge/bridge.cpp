// The native end of the bridge. The page's nativeBridge hands its calls to the
// channel script, which runs in a script world of its own in the top document
// and alone holds the invoke key and the message handler; it posts each call
// in pieces. Here the pieces are checked before anything of a message is
// parsed, large messages are parsed off the GTK thread, and calls are
// delivered one at a time in the order they came.
//
// How a call is judged. The origin class of the document is checked three
// times, each for a reason of its own:
//  1. In the web process, by the channel script, before it posts anything: a
//     page outside both origin classes is refused at once. That spares both
//     sides the work, but the verdict rests on what the web process tells of
//     itself, so it is never the one that counts.
//  2. Here, on a message's first piece (receive_piece), after the key
//     (compared in constant time): the class of the document on show, that
//     is of the address whose load committed, never of one still loading. A
//     message of a foreign-class document is taken in and dropped unread, so
//     such a page cannot make this side parse anything.
//  3. At delivery (deliver), once the whole message is read: its pieces came
//     over several turns of the loop and a large one was parsed on a worker,
//     and the document may have changed meanwhile. Its class is judged again,
//     then for a frame operation the capability table's grant for the window's
//     label, and only then the call's form, so a refused page learns nothing
//     from its mistakes. A call whose document has gone is dropped unanswered.
// Answers and events go back to the channel script's world, stamped with the
// value that the asking document's channel made when it started; the channel
// script drops whatever carries another.
#include "bridge/bridge.hpp"

#include <algorithm>
#include <exception>
#include <memory>
#include <string>

#include "bridge/scripts.hpp"
#include "duskmere/frame/asset_origin.hpp"
#include "duskmere/frame/bridge_message.hpp"
#include "duskmere/frame/capability_check.hpp"
#include "duskmere/frame/main_thread.hpp"
#include "duskmere/frame/url.hpp"

namespace duskmere::frame {

namespace {

constexpr const char* channel_name = "duskmere";
constexpr const char* channel_world = "duskmere-bridge";

template <typename Fn>
void guarded(const Reply& reply, Fn&& fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    reply->reject_message(e.what());
  }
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

gboolean on_piece(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer bridge) {
  static_cast<Bridge*>(bridge)->receive_piece(value, reply);
  return TRUE;
}

}  // namespace

// Owns a message's reply to the channel script, which waits for it before it
// posts the next piece.
class Bridge::Ack {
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

Bridge::Bridge(Parts parts) : parts_(std::move(parts)) {}

void Bridge::install(WebKitUserContentManager* content) {
  const nlohmann::json settings = {
      {"key", parts_.key},
      {"handler", channel_name},
      {"callEvent", scripts::call_event},
      {"answerEvent", scripts::answer_event},
      {"eventEvent", scripts::event_event},
      {"stampChars", stamp_chars},
      {"localOrigin", local_origin()},
      {"websiteOrigins", admitted_origins(parts_.manifest.capabilities)},
      {"maxMessage", max_message_bytes},
      {"maxQueued", max_queued_units},
      {"chunk", chunk_units},
  };
  add_script(content, scripts::called_with(scripts::source::channel(), settings), channel_world);
  for (const std::string& source : parts_.manifest.bridge_scripts) add_script(content, source, nullptr);
  g_signal_connect(content, (std::string("script-message-with-reply-received::") + channel_name).c_str(),
                   G_CALLBACK(on_piece), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, channel_name, channel_world);
}

std::optional<OriginClass> Bridge::document_origin() const {
  return origin_class(parts_.manifest.capabilities, document_);
}

void Bridge::document_changed(std::string address) {
  assert_main_thread();
  document_ = std::move(address);
  ++generation_;
  inbound_ = {};
  for (auto id : listeners_) parts_.events.unlisten(id);
  listeners_.clear();
}

void Bridge::run_in_channel(const std::string& script) {
  assert_main_thread();
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), channel_world,
                                      nullptr, nullptr, nullptr, nullptr);
}

// A large value is freed on a worker: that takes as long as building it.
void Bridge::release(nlohmann::json&& value) {
  if (value.is_structured() && !value.empty())
    parts_.runtime.spawn_quick([value = std::move(value)]() mutable { value = nullptr; });
}

// Answers travel back on the GTK thread, and only to the document that asked:
// the channel script of any other drops them. The script is made on the
// answering thread, which for a large answer is seldom the GTK thread.
Reply Bridge::answer_to(std::uint64_t id, std::string stamp) {
  const std::uint64_t generation = generation_;
  return std::make_shared<Responder>([this, id, generation, stamp = std::move(stamp)](bool ok, std::string text) {
    std::string script = settle_script(stamp, id, ok, text);
    text = {};
    post_to_main([this, generation, script = std::move(script)]() mutable {
      if (generation == generation_) run_in_channel(script);
      // A large script is freed on a worker: that takes as long as building it.
      if (script.size() > inline_parse_bytes) parts_.runtime.spawn_quick([script = std::move(script)] {});
    });
  });
}

// The script is made on the event lane, however large the payload; the
// generation is judged on the GTK thread, where it moves.
std::uint64_t Bridge::listen(std::string event, std::uint64_t handler) {
  const std::uint64_t generation = generation_;
  const std::uint64_t id = parts_.events.listen_prepared(
      std::move(event), [this, handler, generation, stamp = caller_stamp_](
                            std::string_view name, const std::string& payload,
                            std::uint64_t listener) -> std::function<void()> {
        return [this, generation, script = event_script(stamp, handler, name, payload, listener)]() mutable {
          if (generation == generation_) run_in_channel(script);
          // A large script is freed on a worker: that takes as long as building it.
          if (script.size() > inline_parse_bytes) parts_.runtime.spawn_quick([script = std::move(script)] {});
        };
      });
  listeners_.push_back(id);
  return id;
}

void Bridge::unlisten(std::uint64_t id) {
  if (std::erase(listeners_, id) != 0) parts_.events.unlisten(id);
}

void Bridge::deliver(BridgeCall& call, const std::string& stamp, bool large) {
  assert_main_thread();
  Reply reply = answer_to(call.id, stamp);
  caller_stamp_ = stamp;
  const auto& table = parts_.manifest.capabilities;
  const std::string refused = "Command " + call.name + " not allowed by ACL";

  // The origin is judged before anything else of the call, its form included.
  const auto origin = document_origin();
  if (!origin) {
    reply->reject_message(refused);
    return;
  }
  if (call.is_operation) {
    const std::string& label = parts_.manifest.window.label;
    if (!check_operation(table, call.facility, call.operation, CallSite{label, label, document_})) {
      reply->reject_message(refused);
      return;
    }
  }
  if (call.malformed) {
    reply->reject_message(*call.malformed);
    return;
  }

  if (call.is_operation) {
    const OpHandler* op = parts_.operations.find(call.facility, call.operation);
    if (!op) {
      reply->reject_message(call.name + " is not supported");
      return;
    }
    OperationCall operation{std::move(call.args), reply, *origin};
    guarded(reply, [&] { (*op)(operation); });
    if (large) release(std::move(operation.args));
    return;
  }

  Invocation invocation{call.name, std::move(call.args), reply};
  guarded(reply, [&] {
    if (!parts_.commands || !parts_.commands(parts_.app, invocation))
      reply->reject_message("Command " + call.name + " not found");
  });
  if (large) release(std::move(invocation.args));
}

// A whole message from the document on show.
void Bridge::take_message(std::string text, std::string stamp, Ack ack) {
  if (text.size() <= inline_parse_bytes) {
    auto call = parse_bridge_call(std::move(text));
    { Ack done = std::move(ack); }  // the next message may come while this one runs
    if (call) deliver(*call, stamp, false);
    return;
  }
  parsing_ = true;
  const std::uint64_t generation = generation_;
  auto ack_owner = std::make_shared<Ack>(std::move(ack));
  parts_.runtime.spawn_quick([this, generation, text = std::move(text), stamp = std::move(stamp), ack_owner]() mutable {
    auto call = std::make_shared<std::optional<BridgeCall>>(parse_bridge_call(std::move(text)));
    post_to_main([this, generation, call, stamp = std::move(stamp), ack_owner]() mutable {
      parsing_ = false;
      ack_owner.reset();
      if (*call && generation == generation_) deliver(**call, stamp, true);
      if (*call) release(std::move((*call)->args));
      while (!parsing_ && !waiting_.empty()) {
        auto next = std::move(waiting_.front());
        waiting_.pop_front();
        next();
      }
    });
  });
}

void Bridge::receive_piece(JSCValue* value, WebKitScriptMessageReply* reply) {
  assert_main_thread();
  if (!jsc_value_is_string(value)) {
    webkit_script_message_reply_return_error_message(reply, "not a bridge message");
    return;
  }
  g_autofree gchar* posted = jsc_value_to_string(value);
  // A wrong key is dropped without an answer or a trace.
  const auto chunk = posted ? read_chunk(posted, parts_.key) : std::nullopt;
  if (!chunk) {
    webkit_script_message_reply_return_error_message(reply, "not a bridge message");
    return;
  }
  Ack ack(reply, value);

  auto& in = inbound_;
  // A message left unfinished by a document that went away is dropped.
  if (in.active && in.stamp != chunk->stamp) in = {};
  if (!in.active) {
    // A page outside the origin classes costs nothing beyond its pieces.
    in = {true, !document_origin(), false, generation_, std::string(chunk->stamp), {}};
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
  if (!chunk->last) return;

  Inbound done = std::move(inbound_);
  inbound_ = {};
  if (done.discard || done.generation != generation_) return;
  if (done.too_large) {
    if (auto call = parse_call_header(done.text)) answer_to(call->id, done.stamp)->reject_message("bridge message too large");
    return;
  }
  if (parsing_) {
    auto held = std::make_shared<Ack>(std::move(ack));
    waiting_.push_back([this, generation = done.generation, text = std::move(done.text), stamp = std::move(done.stamp),
                        held]() mutable {
      if (generation == generation_) take_message(std::move(text), std::move(stamp), std::move(*held));
    });
    return;
  }
  take_message(std::move(done.text), std::move(done.stamp), std::move(ack));
}

}  // namespace duskmere::frame
