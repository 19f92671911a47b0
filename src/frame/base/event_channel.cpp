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

namespace {
// Events up to this size reach the listeners at once when nothing is ahead of
// them on the lane: what prepared listeners do with them is quick.
constexpr std::size_t inline_payload_bytes = 64 * 1024;
}  // namespace

void EventChannel::emit(std::string_view event, std::string payload_json) {
  post_to_main([this, event = std::string(event), payload = std::make_shared<const std::string>(std::move(payload_json))] {
    deliver(event, payload);
  });
}

void EventChannel::emit_json(std::string_view event, nlohmann::json payload, std::function<void()> handed_on) {
  enqueue([this, event = std::string(event), payload = std::move(payload), handed_on = std::move(handed_on)]() mutable {
    const auto text =
        std::make_shared<const std::string>(payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    payload = nullptr;  // a large value is freed here too, not on the main thread
    hand_on(event, text, false);
    if (handed_on) handed_on();
  });
}

// The main thread's order is the events' order: what it delivers itself must
// not pass what the lane still holds for the listeners, so a small event goes
// at once only when every earlier one has been handed to them. Answers posted
// after an event then still reach the page after it.
void EventChannel::deliver(const std::string& event, const std::shared_ptr<const std::string>& payload_json) {
  assert_main_thread();
  if (lane_->in_flight == 0 && payload_json->size() <= inline_payload_bytes)
    hand_on(event, payload_json, true);
  else
    enqueue([this, event, payload_json] { hand_on(event, payload_json, false); });
}

// One job at a time, in the order they came. The lane only computes, so it
// runs on the quick workers: behind blocked command tasks, their progress
// events would wait too. A job counts as in flight until the parts it posted
// have run on the main thread.
void EventChannel::enqueue(std::function<void()> job) {
  ++lane_->in_flight;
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
    post_to_main([lane] { --lane->in_flight; });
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

void EventChannel::hand_on(const std::string& event, const std::shared_ptr<const std::string>& payload_json,
                           bool here) {
  std::vector<Entry> targets;
  {
    std::lock_guard lock(mutex_);
    for (const auto& e : listeners_)
      if (e.event == event) targets.push_back(e);
  }
  // Called outside the lock: a preparer may take long, and a listener may
  // listen or unlisten. Off the main thread each listener's part is posted as
  // soon as it is ready, so the main thread runs one at a time between its
  // other work; the lane posts in its own order, and the main thread runs
  // posts in theirs.
  for (const Entry& target : targets) {
    std::function<void()> step;
    if (target.prepare) {
      if (auto made = (*target.prepare)(event, *payload_json, target.id))
        step = [this, id = target.id, made = std::move(made)] {
          assert_main_thread();
          if (listening(id)) made();
        };
    } else {
      step = [this, id = target.id, listener = target.listener, event, payload_json] {
        assert_main_thread();
        if (listening(id)) (*listener)(event, *payload_json, id);
      };
    }
    if (!step) continue;
    if (here)
      step();
    else
      post_to_main(std::move(step));
  }
}

}  // namespace duskmere::frame
