#include "duskmere/frame/event_channel.hpp"

#include <algorithm>

#include "duskmere/frame/main_thread.hpp"

namespace duskmere::frame {

EventChannel::EventChannel(Runtime& runtime) : runtime_(runtime) {}

EventChannel::~EventChannel() {
  std::unique_lock lock(lane_->mutex);
  lane_->idle.wait(lock, [this] { return !lane_->running; });
}

std::uint64_t EventChannel::add(Entry entry) {
  std::lock_guard lock(mutex_);
  entry.id = next_id_++;
  listeners_.push_back(std::move(entry));
  return listeners_.back().id;
}

std::uint64_t EventChannel::listen(std::string event, Listener listener) {
  return add({0, std::move(event), std::make_shared<Listener>(std::move(listener)), nullptr});
}

std::uint64_t EventChannel::listen_prepared(std::string event, Preparer prepare) {
  return add({0, std::move(event), nullptr, std::make_shared<Preparer>(std::move(prepare))});
}

void EventChannel::unlisten(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  std::erase_if(listeners_, [id](const Entry& e) { return e.id == id; });
}

bool EventChannel::listening(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  return std::ranges::any_of(listeners_, [id](const Entry& e) { return e.id == id; });
}

void EventChannel::emit(std::string_view event, std::string payload_json) {
  enqueue([this, event = std::string(event), payload = std::move(payload_json)]() mutable {
    hand_on(event, std::make_shared<const std::string>(std::move(payload)));
  });
}

void EventChannel::emit_json(std::string_view event, nlohmann::json payload, std::function<void()> handed_on) {
  enqueue([this, event = std::string(event), payload = std::move(payload), handed_on = std::move(handed_on)]() mutable {
    auto text = std::make_shared<const std::string>(
        payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    payload = nullptr;  // a large value is freed here too, not on the main thread
    hand_on(event, std::move(text));
    if (handed_on) handed_on();
  });
}

// One job at a time, in the order they came. The lane only computes, so it
// runs on the quick workers: behind blocked command tasks, their progress
// events would wait too.
void EventChannel::enqueue(std::function<void()> job) {
  {
    std::lock_guard lock(lane_->mutex);
    lane_->jobs.push_back(std::move(job));
    if (lane_->running) return;
    lane_->running = true;
  }
  take_turn(runtime_, lane_);
}

// A turn runs one job and queues the next turn behind whatever else waits for
// a quick worker, so a long run of events does not keep the bridge's parses
// and frees from one.
void EventChannel::take_turn(Runtime& runtime, std::shared_ptr<Lane> lane) {
  runtime.spawn_quick([&runtime, lane = std::move(lane)]() mutable {
    std::function<void()> job;
    {
      std::lock_guard lock(lane->mutex);
      job = std::move(lane->jobs.front());
      lane->jobs.pop_front();
    }
    job();
    job = nullptr;
    {
      std::lock_guard lock(lane->mutex);
      if (lane->jobs.empty()) {
        lane->running = false;
        lane->idle.notify_all();
        return;
      }
    }
    take_turn(runtime, std::move(lane));
  });
}

void EventChannel::hand_on(const std::string& event, std::shared_ptr<const std::string> payload_json) {
  std::vector<Entry> targets;
  {
    std::lock_guard lock(mutex_);
    for (const auto& e : listeners_)
      if (e.event == event) targets.push_back(e);
  }
  // Called outside the lock: a preparer may take long, and a listener may
  // listen or unlisten. Each listener's part is posted as soon as it is
  // ready, so the main thread runs one at a time between its other work; the
  // lane posts in its own order, and the main thread runs posts in theirs.
  for (const Entry& target : targets) {
    if (target.prepare) {
      if (auto step = (*target.prepare)(event, *payload_json, target.id))
        post_to_main([this, id = target.id, step = std::move(step)] {
          assert_main_thread();
          if (listening(id)) step();
        });
    } else {
      post_to_main([this, id = target.id, listener = target.listener, event, payload_json] {
        assert_main_thread();
        if (listening(id)) (*listener)(event, *payload_json, id);
      });
    }
  }
}

}  // namespace duskmere::frame
