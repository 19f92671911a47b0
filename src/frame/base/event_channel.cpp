#include "duskmere/frame/event_channel.hpp"

#include "duskmere/frame/main_thread.hpp"

namespace duskmere::frame {

std::uint64_t EventChannel::listen(std::string event, Listener listener) {
  std::lock_guard lock(mutex_);
  const std::uint64_t id = next_id_++;
  listeners_.push_back({id, std::move(event), std::make_shared<Listener>(std::move(listener))});
  return id;
}

void EventChannel::unlisten(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  std::erase_if(listeners_, [id](const Entry& e) { return e.id == id; });
}

void EventChannel::emit(std::string_view event, std::string payload_json) {
  post_to_main([this, event = std::string(event), payload = std::move(payload_json)] { deliver(event, payload); });
}

void EventChannel::deliver(const std::string& event, const std::string& payload_json) {
  assert_main_thread();
  std::vector<std::pair<std::uint64_t, std::shared_ptr<Listener>>> targets;
  {
    std::lock_guard lock(mutex_);
    for (const auto& e : listeners_)
      if (e.event == event) targets.emplace_back(e.id, e.listener);
  }
  // Called outside the lock: a listener may listen or unlisten.
  for (const auto& [id, listener] : targets) (*listener)(event, payload_json, id);
}

}  // namespace duskmere::frame
