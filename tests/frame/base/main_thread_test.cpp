/*
 * Closures posted from a worker thread are queued and run, in posting order, once the test itself
 * iterates GLib's default main context. The thread check aborts the process when called elsewhere.
 */
#include <thread>

#include <glib.h>
#include <gtest/gtest.h>

#include "duskmere/frame/main_thread.hpp"

namespace {

using namespace duskmere::frame;

void pump_until(const bool& done) {
  // TRUE blocks until a source is ready, so the cap bounds iterations, not time.
  for (int i = 0; i < 100000 && !done; ++i) g_main_context_iteration(nullptr, TRUE);
}

TEST(MainThread, PostedClosuresRunOnTheLoopInPostingOrder) {
  std::vector<int> order;
  bool done = false;
  bool owner_inside = false, worker_owner = true;
  std::thread worker([&] {
    worker_owner = on_main_thread();
    for (int i = 0; i < 100; ++i) post_to_main([&order, i] { order.push_back(i); });
    post_to_main([&] {
      owner_inside = on_main_thread();
      done = true;
    });
  });
  // Joining first means worker_owner is written and all 101 closures are posted before the loop
  // turns.
  worker.join();
  pump_until(done);
  EXPECT_TRUE(owner_inside);
  EXPECT_FALSE(worker_owner);
  ASSERT_EQ(order.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
}

TEST(MainThreadDeathTest, CheckAbortsOffTheLoopAndNamesThePlace) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(std::thread([] { assert_main_thread(); }).join(), "main_thread_test.cpp:[0-9]+: .* runs off the GTK thread");
}

}  // namespace
