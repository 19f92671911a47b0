// The native end of the bridge: one per web view, living as long as the
// process. It owns everything of a call between the channel script's post and
// the answer: the pieces of the message in flight, the queue behind a large
// parse, the document on show (its address and generation), the stamp of the
// document whose call is being delivered and that document's event listeners.
// GTK thread only, except where an answer says otherwise.
#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "duskmere/frame/bridge_message.hpp"
#include "duskmere/frame/frame.hpp"
#include "facilities/operation.hpp"

namespace duskmere::frame {

class Bridge {
 public:
  // What the bridge hands calls to, and what it answers them with.
  struct Parts {
    std::string key;  // this run's invoke key; never written anywhere
    const AppManifest& manifest;
    App& app;                  // lent to the command handler
    CommandHandler commands;   // application commands; may be empty
    const OperationTable& operations;
    Runtime& runtime;
    EventChannel& events;
  };
  explicit Bridge(Parts parts);
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  // Adds the channel script, the manifest's bridge scripts and the message
  // handler to the content that the web view is made with.
  void install(WebKitUserContentManager* content);
  // The web view made with that content: answers and events are run in it.
  void attach(WebKitWebView* view) { view_ = view; }

  // Receives one piece of a message, as the channel script posted it.
  void receive_piece(JSCValue* value, WebKitScriptMessageReply* reply);

  // The document on show changed: its load committed. `address` is empty for
  // WebKit's page of a failed load, which belongs to no origin class.
  void document_changed(std::string address);
  const std::string& document_address() const { return document_; }
  // Origin class of the document on show; none for a page outside both.
  std::optional<OriginClass> document_origin() const;

  // Subscribes the page listener `handler` of the document whose call is
  // being delivered to `event`: the event is sent to that document only.
  std::uint64_t listen(std::string event, std::uint64_t handler);
  // Ends a subscription of the document on show; another's is left alone.
  void unlisten(std::uint64_t id);

 private:
  // The message being received, piece by piece.
  struct Inbound {
    bool active = false;
    bool discard = false;    // from a page outside the origin classes: never parsed
    bool too_large = false;  // only its header is kept, to answer with an error
    std::uint64_t generation = 0;
    std::string stamp;
    std::string text;
  };
  class Ack;

  // Answers call `id` of the document stamped `stamp`.
  Reply answer_to(std::uint64_t id, std::string stamp);
  void take_message(std::string text, std::string stamp, Ack ack);
  void deliver(BridgeCall& call, const std::string& stamp, bool large);
  void run_in_channel(const std::string& script);
  void release(nlohmann::json&& value);

  Parts parts_;
  WebKitWebView* view_ = nullptr;

  // Bumped on every committed navigation: answers and events meant for an
  // earlier document are dropped here already. The web process commits the
  // next document before this side hears of it, so what still gets through
  // is stopped by the stamp that each answer and event carries.
  std::uint64_t generation_ = 0;
  // Address of the document on show, taken when its load commits. Calls are
  // judged by it, so a navigation still in progress cannot lend its target's
  // origin to the page that started it.
  std::string document_;
  // Stamp of the document whose call is being delivered.
  std::string caller_stamp_;
  std::vector<std::uint64_t> listeners_;  // the document's subscriptions

  Inbound inbound_;
  bool parsing_ = false;  // a large message is being parsed off the GTK thread
  // Whole messages that came meanwhile (from the next document, say): taken
  // in order once the parse is done.
  std::deque<std::function<void()>> waiting_;
};

// The event operations (listen, unlisten, emit): subscriptions go through the
// bridge, which sends each event to the document that subscribed.
void add_event_operations(OperationTable& operations, Bridge& bridge, EventChannel& events);

}  // namespace duskmere::frame
