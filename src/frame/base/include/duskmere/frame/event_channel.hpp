// Named events from any thread to listeners on the GTK thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "duskmere/frame/runtime.hpp"

namespace duskmere::frame {

// emit() may be called from any thread; events are ordered as the main thread
// takes them in. Large events and every one behind them pass one ordered lane
// on the runtime's quick workers, where a payload is serialised and prepared
// listeners do their heavy work, so every listener receives each event on the
// main thread in that order, and a large event holds up the main thread only
// for what must run there.
class EventChannel {
 public:
  using Listener = std::function<void(std::string_view event, const std::string& payload_json, std::uint64_t id)>;
  // Called on the lane; what it returns runs on the main thread, unless the
  // listener has been removed by then.
  using Preparer =
      std::function<std::function<void()>(std::string_view event, const std::string& payload_json, std::uint64_t id)>;

  explicit EventChannel(Runtime& runtime);
  // Waits for the lane to run dry: its jobs use the channel.
  ~EventChannel();
  EventChannel(const EventChannel&) = delete;
  EventChannel& operator=(const EventChannel&) = delete;

  std::uint64_t listen(std::string event, Listener listener);           // main thread
  std::uint64_t listen_prepared(std::string event, Preparer prepare);  // main thread
  void unlisten(std::uint64_t id);                                      // main thread
  void emit(std::string_view event, std::string payload_json);         // any thread
  // The payload is serialised on the lane (invalid UTF-8 in texts becomes
  // U+FFFD); `handed_on` runs there once the event is on its way to the
  // main thread.
  void emit_json(std::string_view event, nlohmann::json payload, std::function<void()> handed_on = {});  // main thread

 private:
  struct Entry {
    std::uint64_t id;
    std::string event;
    std::shared_ptr<Listener> listener;  // one of the two is set
    std::shared_ptr<Preparer> prepare;
  };
  struct Lane {
    std::mutex mutex;
    std::condition_variable idle;
    std::deque<std::function<void()>> jobs;
    bool running = false;
    int in_flight = 0;  // jobs whose parts have not all run; main thread only
  };
  std::uint64_t add(Entry entry);
  void deliver(const std::string& event, const std::shared_ptr<const std::string>& payload_json);  // main thread
  void enqueue(std::function<void()> job);                                                         // main thread
  static void take_turn(Runtime& runtime, std::shared_ptr<Lane> lane);
  // To every listener of `event`, on this thread when `here`, else from the lane.
  void hand_on(const std::string& event, const std::shared_ptr<const std::string>& payload_json, bool here);
  bool listening(std::uint64_t id);

  Runtime& runtime_;
  std::mutex mutex_;
  std::vector<Entry> listeners_;
  std::uint64_t next_id_ = 1;
  // Shared with the job draining it, which may outlive the channel by its last
  // unlock, and with the main thread's counts of what is in flight.
  std::shared_ptr<Lane> lane_ = std::make_shared<Lane>();
};

}  // namespace duskmere::frame
