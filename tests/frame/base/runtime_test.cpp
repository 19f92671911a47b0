/*
 * Blocks a runtime's task workers on a gate to see how many jobs run at once and that quick jobs
 * still get through, then checks that ending a runtime runs what was queued. The gate tests wait
 * in wait_started() until the workers are held, and must call release() before the runtime goes,
 * because its end waits for the held jobs.
 */
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "duskmere/frame/runtime.hpp"

namespace {

using namespace duskmere::frame;
using namespace std::chrono_literals;

// Jobs that hold their worker until the gate opens.
struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  int started = 0;
  bool open = false;

  void enter() {
    std::unique_lock lock(mutex);
    ++started;
    changed.notify_all();
    changed.wait(lock, [this] { return open; });
  }
  bool wait_started(int count) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 60s, [&] { return started >= count; });
  }
  void release() {
    std::lock_guard lock(mutex);
    // Stays true, so jobs that start after the release pass straight through, such as the three
    // left queued in the quick-job test.
    open = true;
    changed.notify_all();
  }
};

TEST(Runtime, RunsAtMostItsWorkersAtOnceAndQueuesTheRest) {
  // Declared before the runtime, so it outlives the jobs that still use it.
  Gate gate;
  std::atomic<bool> last_ran = false;
  {
    Runtime runtime;
    for (int i = 0; i < Runtime::task_workers; ++i) runtime.spawn([&] { gate.enter(); });
    ASSERT_TRUE(gate.wait_started(Runtime::task_workers));
    runtime.spawn([&] { last_ran = true; });
    // A free worker would have taken it by now; none is.
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(last_ran);
    EXPECT_EQ(gate.started, Runtime::task_workers);
    gate.release();
  }  // the runtime's end waits for what was queued
  EXPECT_TRUE(last_ran);
}

TEST(Runtime, QuickJobsRunWhileEveryTaskWorkerIsBlocked) {
  Gate gate;
  Runtime runtime;
  for (int i = 0; i < Runtime::task_workers + 3; ++i) runtime.spawn([&] { gate.enter(); });
  ASSERT_TRUE(gate.wait_started(Runtime::task_workers));

  std::mutex mutex;
  std::condition_variable done;
  int quick_ran = 0;
  for (int i = 0; i < 10; ++i)
    runtime.spawn_quick([&] {
      std::lock_guard lock(mutex);
      ++quick_ran;
      done.notify_all();
    });
  {
    std::unique_lock lock(mutex);
    EXPECT_TRUE(done.wait_for(lock, 60s, [&] { return quick_ran == 10; }));
  }
  gate.release();
}

TEST(Runtime, EndingRunsEveryQueuedJob) {
  std::atomic<int> ran = 0;
  {
    Runtime runtime;
    for (int i = 0; i < 500; ++i) {
      runtime.spawn([&] { ++ran; });
      runtime.spawn_quick([&] { ++ran; });
    }
  }
  // 500 rounds of one job of each kind, all finished when the inner block closes.
  EXPECT_EQ(ran, 1000);
}

}  // namespace
