#include "duskmere/frame/dispatch.hpp"

#include <deque>
#include <thread>

#include <glib.h>

namespace duskmere::frame {

namespace {

// One idle source drains the queue, so closures keep their posting order even
// when posted from the main thread itself (g_main_context_invoke would run
// those at once, ahead of queued ones).
struct MainQueue {
  std::mutex mutex;
  std::deque<std::function<void()>> items;
  bool scheduled = false;
};

MainQueue& main_queue() {
  static MainQueue* queue = new MainQueue;  // never destroyed: tasks may post during exit
  return *queue;
}

gboolean drain_main_queue(gpointer) {
  MainQueue& queue = main_queue();
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(queue.mutex);
    batch.swap(queue.items);
    queue.scheduled = false;
  }
  for (auto& fn : batch) fn();
  return G_SOURCE_REMOVE;
}

}  // namespace

void post_to_main(std::function<void()> fn) {
  MainQueue& queue = main_queue();
  std::lock_guard lock(queue.mutex);
  queue.items.push_back(std::move(fn));
  if (!queue.scheduled) {
    queue.scheduled = true;
    g_idle_add_full(G_PRIORITY_DEFAULT, drain_main_queue, nullptr, nullptr);
  }
}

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
  std::vector<std::pair<std::uint64_t, std::shared_ptr<Listener>>> targets;
  {
    std::lock_guard lock(mutex_);
    for (const auto& e : listeners_)
      if (e.event == event) targets.emplace_back(e.id, e.listener);
  }
  // Called outside the lock: a listener may listen or unlisten.
  for (const auto& [id, listener] : targets) (*listener)(event, payload_json, id);
}

void Runtime::spawn(std::function<void()> task) { std::thread(std::move(task)).detach(); }

void Responder::reject_message(std::string_view message) {
  reject(nlohmann::json(std::string(message)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void Responder::answer(bool ok, std::string json_text) {
  if (answered_.exchange(true)) return;
  sink_(ok, std::move(json_text));
}

}  // namespace duskmere::frame
