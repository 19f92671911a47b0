#include "duskmere/frame/runtime.hpp"

#include <memory>

namespace duskmere::frame {

namespace {

using Job = std::function<void()>;

void run_job(gpointer data, gpointer) {
  const std::unique_ptr<Job> job(static_cast<Job*>(data));
  (*job)();
}

// Exclusive: the workers are the runtime's own, not borrowed from GLib's
// shared threads, so the bound is exactly what it says.
GThreadPool* make_pool(int workers) { return g_thread_pool_new(run_job, nullptr, workers, TRUE, nullptr); }

void push(GThreadPool* pool, Job job) {
  // A job that found no worker now stays queued for the next free one.
  g_thread_pool_push(pool, new Job(std::move(job)), nullptr);
}

}  // namespace

Runtime::Runtime() : tasks_(make_pool(task_workers)), quick_(make_pool(quick_workers)) {}

Runtime::~Runtime() {
  g_thread_pool_free(tasks_, FALSE, TRUE);
  g_thread_pool_free(quick_, FALSE, TRUE);
}

void Runtime::spawn(std::function<void()> task) { push(tasks_, std::move(task)); }

void Runtime::spawn_quick(std::function<void()> job) { push(quick_, std::move(job)); }

}  // namespace duskmere::frame
