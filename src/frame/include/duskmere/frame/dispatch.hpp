// Thread hops, the event channel, the task runtime and call answers. These need
// only GLib's main context, not a window, so a headless host can drive them too.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace duskmere::frame {

// Runs a closure on the default GLib main context (the GTK thread) from any
// thread. Closures run in the order they were posted.
void post_to_main(std::function<void()> fn);

// Named events for listeners on the main thread. emit() may be called from any
// thread; every listener of the name receives each event, in emission order.
class EventChannel {
 public:
  using Listener = std::function<void(std::string_view event, const std::string& payload_json, std::uint64_t id)>;

  std::uint64_t listen(std::string event, Listener listener);  // main thread
  void unlisten(std::uint64_t id);                              // main thread
  void emit(std::string_view event, std::string payload_json);  // any thread

 private:
  void deliver(const std::string& event, const std::string& payload_json);

  struct Entry {
    std::uint64_t id;
    std::string event;
    std::shared_ptr<Listener> listener;
  };
  std::mutex mutex_;
  std::vector<Entry> listeners_;
  std::uint64_t next_id_ = 1;
};

// Async runtime for long commands. A task is never cancelled or waited for, and
// nothing bounds how many run at once.
class Runtime {
 public:
  void spawn(std::function<void()> task);
};

// Answers one page call exactly once, from any thread; later answers are ignored.
class Responder {
 public:
  using Sink = std::function<void(bool ok, std::string json_text)>;
  explicit Responder(Sink sink) : sink_(std::move(sink)) {}

  void resolve(std::string json_text) { answer(true, std::move(json_text)); }
  void reject(std::string json_text) { answer(false, std::move(json_text)); }
  // Rejects with a JSON string holding `message`.
  void reject_message(std::string_view message);
  bool answered() const { return answered_.load(); }

 private:
  void answer(bool ok, std::string json_text);
  Sink sink_;
  std::atomic<bool> answered_{false};
};

// One command call as the bridge hands it over.
struct Invocation {
  std::string name;
  nlohmann::json args = nlohmann::json::object();  // always an object
  std::shared_ptr<Responder> responder;
};

// What the host lends to command handlers.
struct AppContext {
  std::string identifier;  // application identifier (names the config folder)
  EventChannel* events = nullptr;
  Runtime* runtime = nullptr;
};

}  // namespace duskmere::frame
