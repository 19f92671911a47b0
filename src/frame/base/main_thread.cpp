#include "duskmere/frame/main_thread.hpp"

#include <deque>
#include <mutex>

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

bool on_main_thread() { return g_main_context_is_owner(g_main_context_default()); }

void assert_main_thread(std::source_location where) {
  if (!on_main_thread())
    g_error("%s:%u: %s runs off the GTK thread", where.file_name(), static_cast<unsigned>(where.line()),
            where.function_name());
}

}  // namespace duskmere::frame
