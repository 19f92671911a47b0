// Named events from any thread to listeners on the GTK thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace duskmere::frame {

// emit() may be called from any thread; every listener of the name receives
// each event on the main thread, in emission order.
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

}  // namespace duskmere::frame
