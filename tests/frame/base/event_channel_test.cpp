#include <thread>

#include <glib.h>
#include <gtest/gtest.h>

#include "duskmere/frame/event_channel.hpp"

namespace {

using namespace duskmere::frame;

// Runs the default main context until `done` or a generous bound of iterations.
void pump_until(const bool& done) {
  for (int i = 0; i < 100000 && !done; ++i) g_main_context_iteration(nullptr, TRUE);
}

TEST(EventChannel, WorkerEventsArriveInOrderOnMainThreadForEveryListener) {
  EventChannel events;
  const auto main_thread = std::this_thread::get_id();
  std::vector<std::string> first, second;
  bool done = false;
  events.listen("tick", [&](std::string_view name, const std::string& payload, std::uint64_t) {
    EXPECT_EQ(std::this_thread::get_id(), main_thread);
    EXPECT_EQ(name, "tick");
    first.push_back(payload);
  });
  const auto id = events.listen("tick", [&](std::string_view, const std::string& payload, std::uint64_t) {
    second.push_back(payload);
  });
  events.listen("done", [&](std::string_view, const std::string&, std::uint64_t) { done = true; });

  std::thread worker([&] {
    for (int i = 0; i < 200; ++i) events.emit("tick", std::to_string(i));
    events.emit("done", "null");
  });
  worker.join();
  pump_until(done);
  ASSERT_EQ(first.size(), 200u);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(first[i], std::to_string(i));
  EXPECT_EQ(second, first);

  events.unlisten(id);
  done = false;
  events.emit("tick", "after");
  events.emit("done", "null");
  pump_until(done);
  EXPECT_EQ(first.back(), "after");
  EXPECT_EQ(second.size(), 200u);
}

}  // namespace
