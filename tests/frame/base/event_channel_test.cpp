#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include <glib.h>
#include <gtest/gtest.h>

#include "duskmere/frame/event_channel.hpp"
#include "duskmere/frame/main_thread.hpp"
#include "duskmere/frame/runtime.hpp"

namespace {

using namespace duskmere::frame;

// Runs the default main context until `done` or a generous bound of iterations.
void pump_until(const bool& done) {
  for (int i = 0; i < 100000 && !done; ++i) g_main_context_iteration(nullptr, TRUE);
}

TEST(EventChannel, WorkerEventsArriveInOrderOnMainThreadForEveryListener) {
  Runtime runtime;
  EventChannel events(runtime);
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

// Large payloads serialised on the lane and small ones given as text on the
// main thread, as a page's emissions come, beside a worker's small ones: each
// emitter's events reach every listener in the order it emitted them,
// prepared listeners do their work off the main thread for large ones, and
// what an emitter posts once its event is handed on comes after that event.
TEST(EventChannel, LargeAndSmallEventsKeepEachEmittersOrderForEveryListener) {
  Runtime runtime;
  EventChannel events(runtime);
  const auto main_thread = std::this_thread::get_id();
  constexpr int count = 12;
  std::vector<std::string> log;  // main thread only
  std::atomic<bool> large_prepared_on_main = false;
  std::atomic<int> prepared = 0;
  const auto number = [](const std::string& payload) { return nlohmann::json::parse(payload)[0].dump(); };
  events.listen_prepared("e", [&](std::string_view, const std::string& payload, std::uint64_t) -> std::function<void()> {
    if (std::this_thread::get_id() == main_thread && payload.size() > 1024 * 1024) large_prepared_on_main = true;
    ++prepared;
    return [&log, main_thread, n = number(payload)] {
      EXPECT_EQ(std::this_thread::get_id(), main_thread);
      log.push_back("prepared " + n);
    };
  });
  events.listen("e", [&](std::string_view, const std::string& payload, std::uint64_t) {
    EXPECT_EQ(std::this_thread::get_id(), main_thread);
    log.push_back("plain " + number(payload));
  });
  bool done = false;
  int dones = 0;
  events.listen("done", [&](std::string_view, const std::string&, std::uint64_t) { done = ++dones == 2; });

  const std::string pad(4 * 1024 * 1024, 'x');
  std::thread worker([&] {
    for (int i = 100; i < 100 + count; ++i) events.emit("e", "[" + std::to_string(i) + "]");
    events.emit("done", "null");
  });
  for (int i = 0; i < count; ++i) {
    if (i % 2 == 0)
      events.emit_json("e", nlohmann::json::array({i, pad}), [&log, i] {
        post_to_main([&log, i] { log.push_back("answer " + std::to_string(i)); });
      });
    else
      events.emit("e", "[" + std::to_string(i) + "]");
    g_main_context_iteration(nullptr, FALSE);  // small ones delivered meanwhile must wait for the large
  }
  events.emit("done", "null");
  worker.join();
  pump_until(done);
  ASSERT_TRUE(done);
  EXPECT_FALSE(large_prepared_on_main);
  EXPECT_EQ(prepared, 2 * count);

  const auto position = [&](const std::string& entry) {
    return std::find(log.begin(), log.end(), entry) - log.begin();
  };
  for (const int first : {0, 100}) {
    for (int i = first; i < first + count; ++i) {
      const std::string n = std::to_string(i);
      ASSERT_LT(position("prepared " + n), std::ssize(log)) << n;
      ASSERT_LT(position("plain " + n), std::ssize(log)) << n;
      if (i > first) {
        EXPECT_LT(position("prepared " + std::to_string(i - 1)), position("prepared " + n));
        EXPECT_LT(position("plain " + std::to_string(i - 1)), position("plain " + n));
      }
    }
  }
  for (int i = 0; i < count; i += 2) {
    const std::string n = std::to_string(i);
    ASSERT_LT(position("answer " + n), std::ssize(log)) << n;
    EXPECT_LT(position("prepared " + n), position("answer " + n));
    EXPECT_LT(position("plain " + n), position("answer " + n));
  }
}

// A command's small event and then its answer, both from its worker thread:
// the answer comes after the event for both kinds of listener.
TEST(EventChannel, AnAnswerPostedAfterAnEventComesAfterIt) {
  Runtime runtime;
  EventChannel events(runtime);
  std::vector<std::string> log;
  events.listen_prepared("e", [&](std::string_view, const std::string& payload, std::uint64_t) -> std::function<void()> {
    return [&log, payload = std::string(payload)] { log.push_back("prepared " + payload); };
  });
  events.listen("e", [&](std::string_view, const std::string& payload, std::uint64_t) { log.push_back("plain " + payload); });
  bool done = false;
  std::thread command([&] {
    for (int i = 0; i < 50; ++i) {
      events.emit("e", std::to_string(i));
      post_to_main([&log, i] { log.push_back("answer " + std::to_string(i)); });
    }
    post_to_main([&done] { done = true; });
  });
  command.join();
  pump_until(done);
  std::vector<std::string> expected;
  for (int i = 0; i < 50; ++i)
    for (const char* what : {"prepared ", "plain ", "answer "}) expected.push_back(what + std::to_string(i));
  EXPECT_EQ(log, expected);
}

// A listener removed on the main thread while its large event is being
// prepared receives nothing of it.
TEST(EventChannel, ListenerRemovedWhileItsEventIsPreparedGetsNothing) {
  Runtime runtime;
  EventChannel events(runtime);
  std::promise<void> removed;
  const std::shared_future<void> removed_future = removed.get_future().share();
  std::atomic<bool> preparing = false;
  bool ran = false, done = false;
  const auto id = events.listen_prepared(
      "e", [&](std::string_view, const std::string&, std::uint64_t) -> std::function<void()> {
        preparing = true;
        removed_future.wait();
        return [&ran] { ran = true; };
      });
  events.listen("done", [&](std::string_view, const std::string&, std::uint64_t) { done = true; });
  // Large enough to be prepared on the lane.
  events.emit("e", "\"" + std::string(1024 * 1024, 'x') + "\"");
  events.emit("done", "null");
  while (!preparing) g_main_context_iteration(nullptr, FALSE);
  events.unlisten(id);
  removed.set_value();
  pump_until(done);
  EXPECT_TRUE(done);
  EXPECT_FALSE(ran);
}

// Command tasks that wait on the network hold every task worker; the events
// they emit meanwhile still arrive.
TEST(EventChannel, EventsArriveWhileEveryTaskWorkerIsBlocked) {
  Runtime runtime;
  EventChannel events(runtime);
  std::promise<void> release;
  const std::shared_future<void> released = release.get_future().share();
  int arrived = 0;
  bool done = false;
  events.listen("progress", [&](std::string_view, const std::string&, std::uint64_t) {
    done = ++arrived == Runtime::task_workers;
  });
  for (int i = 0; i < Runtime::task_workers; ++i)
    runtime.spawn([&events, released] {
      // Large enough to be prepared on the lane.
      events.emit("progress", "\"" + std::string(1024 * 1024, 'x') + "\"");
      released.wait();
    });
  // Not pump_until: with the events stuck, nothing would wake the loop.
  for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
       !done && std::chrono::steady_clock::now() < until;)
    if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(arrived, Runtime::task_workers);
  release.set_value();
}

}  // namespace
