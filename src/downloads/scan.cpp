#include "scan.hpp"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "duskmere/base/file_io.hpp"
#include "duskmere/base/posix.hpp"
#include "duskmere/downloads/digest.hpp"
#include "duskmere/downloads/download.hpp"
#include "read_ahead.hpp"

namespace duskmere::downloads {
namespace {

constexpr std::size_t scan_report_every = 50;
// How far the read-ahead runs before the workers: bytes of the files after the
// last one taken, and how much of one file it asks for (the system's own
// read-ahead follows a large file's reader from there).
constexpr std::uint64_t ahead_bytes = 64ull << 20;
constexpr std::uint64_t ahead_of_one_file = 8ull << 20;

enum Verdict : unsigned char { pending, good, bad, threw };

struct Job {
  std::size_t index;  // in the entries list
  std::filesystem::path destination;
};

bool is_bad(const std::filesystem::path& destination, const ManifestEntry& entry) {
  const auto info = base::path_status(destination);
  if (!info || static_cast<std::uint64_t>(info->st_size) != entry.size) return true;
  auto digest = sha256_file(destination);
  return !digest || *digest != entry.sha256;
}

std::size_t cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<std::size_t>(CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

// Workers take jobs in list order; the caller waits for each verdict in turn.
// One more thread asks the system for the files the workers will take next,
// so that a folder read from the disk keeps many requests in flight.
class Pool {
 public:
  Pool(const std::vector<Job>& jobs, const std::vector<ManifestEntry>& entries)
      : jobs_(jobs), entries_(entries), verdicts_(jobs.size()), starts_(jobs.size()) {
    std::uint64_t bytes = 0;
    for (std::size_t k = 0; k < jobs.size(); ++k) {
      starts_[k] = bytes;
      bytes += entries[jobs[k].index].size;
    }
    const std::size_t count = std::min(cores(), jobs.size());
    for (std::size_t w = 0; w < count; ++w) workers_.emplace_back([this] { work(); });
    try {
      if (!jobs.empty()) ahead_thread_ = std::thread([this] { read_ahead_of_workers(); });
    } catch (const std::system_error&) {
      // Only a hint: the scan is the same without it.
    }
  }
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;
  ~Pool() {
    stop_ = true;
    {
      std::lock_guard lock(ahead_mutex_);
      ahead_cv_.notify_one();
    }
    for (auto& worker : workers_) worker.join();
    if (ahead_thread_.joinable()) ahead_thread_.join();
  }

  // Whether job k is bad; rethrows what examining it threw.
  bool bad_at(std::size_t k) {
    Verdict verdict = verdicts_[k].load();
    if (verdict == pending) {
      std::unique_lock lock(mutex_);
      waiting_for_ = k;
      done_.wait(lock, [&] { return (verdict = verdicts_[k].load()) != pending; });
      waiting_for_ = none;
    }
    if (verdict == threw) std::rethrow_exception(thrown_);
    return verdict == bad;
  }

 private:
  static constexpr std::size_t none = static_cast<std::size_t>(-1);

  void work() {
    for (;;) {
      if (stop_) return;
      const std::size_t k = next_.fetch_add(1);
      if (k >= jobs_.size()) return;
      // Sequentially consistent with the read-ahead's ahead_waiting_: it
      // either sees the new next_ or is woken.
      if (ahead_waiting_.load()) {
        std::lock_guard lock(ahead_mutex_);
        ahead_cv_.notify_one();
      }
      Verdict verdict;
      try {
        verdict = is_bad(jobs_[k].destination, entries_[jobs_[k].index]) ? bad : good;
      } catch (...) {
        std::lock_guard lock(mutex_);
        if (!thrown_) thrown_ = std::current_exception();
        verdict = threw;
      }
      // Sequentially consistent with the caller's waiting_for_: it either sees
      // the verdict or is woken.
      verdicts_[k].store(verdict);
      if (waiting_for_.load() == k) {
        std::lock_guard lock(mutex_);
        done_.notify_one();
      }
    }
  }

  // Walks the jobs in order, at most ahead_bytes (by the entries' sizes) past
  // the last one taken; a file whose length differs is bad unread, so it is
  // not asked for.
  void read_ahead_of_workers() {
    for (std::size_t p = 0; p < jobs_.size(); ++p) {
      const auto may_go = [&] {
        const std::size_t taken = std::min(next_.load(), jobs_.size() - 1);
        return stop_ || starts_[p] < starts_[taken] + ahead_bytes;
      };
      if (!may_go()) {
        std::unique_lock lock(ahead_mutex_);
        ahead_waiting_ = true;
        ahead_cv_.wait(lock, may_go);
        ahead_waiting_ = false;
      }
      if (stop_) return;
      if (p < next_.load()) continue;  // a worker has it already
      const std::uint64_t size = entries_[jobs_[p].index].size;
      if (size == 0) continue;
      std::size_t found = 0;
      if (auto file = base::open_regular_file(jobs_[p].destination, &found); file && found == size)
        read_soon(file->get(), 0, std::min(size, ahead_of_one_file));
    }
  }

  const std::vector<Job>& jobs_;
  const std::vector<ManifestEntry>& entries_;
  std::vector<std::atomic<Verdict>> verdicts_;
  std::vector<std::uint64_t> starts_;  // bytes of the jobs before each, by the entries' sizes
  std::atomic<std::size_t> next_{0};
  std::atomic<std::size_t> waiting_for_{none};
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable done_;
  std::exception_ptr thrown_;
  std::atomic<bool> ahead_waiting_{false};
  std::mutex ahead_mutex_;
  std::condition_variable ahead_cv_;
  std::thread ahead_thread_;
  std::vector<std::thread> workers_;
};

}  // namespace

std::expected<std::vector<const ManifestEntry*>, std::string> scan_entries(const std::filesystem::path& root,
                                                                            const std::vector<ManifestEntry>& entries,
                                                                            const Emit& emit) {
  const std::size_t n = entries.size();
  std::vector<Job> jobs;
  std::optional<std::string> refused;
  for (std::size_t i = 0; i < n; ++i) {
    if (entries[i].sha256.empty()) continue;
    auto destination = destination_of(root, entries[i].path);
    if (!destination) {
      refused = std::move(destination).error();
      break;
    }
    jobs.push_back({i, std::move(*destination)});
  }

  std::vector<const ManifestEntry*> bad_entries;
  Pool pool(jobs, entries);
  for (std::size_t k = 0; k < jobs.size(); ++k) {
    const std::size_t i = jobs[k].index;
    if (pool.bad_at(k)) bad_entries.push_back(&entries[i]);
    if (i % scan_report_every == 0 || i + 1 == n)
      emit("repair_progress", to_json(RepairProgress{"scan", i + 1, n, entries[i].path, bad_entries.size()}));
  }
  if (refused) return std::unexpected(std::move(*refused));
  return bad_entries;
}

}  // namespace duskmere::downloads
