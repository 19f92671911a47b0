#include "scan.hpp"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>

#include "duskmere/base/posix.hpp"
#include "duskmere/downloads/digest.hpp"
#include "duskmere/downloads/download.hpp"

namespace duskmere::downloads {
namespace {

constexpr std::size_t scan_report_every = 50;

// pending must remain the zero value, since that is what each atomic in verdicts_ starts with.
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

// The affinity mask counts the processors this process may run on, which can be fewer than the
// machine has. hardware_concurrency may return 0 when it does not know, hence the floor of 1.
std::size_t cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<std::size_t>(CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

// Workers take jobs in list order; the caller waits for each verdict in turn.
// Two workers per core: on a cold disk half of them wait for their reads while
// the others hash, and the disk has that many requests in flight. Asking the
// system for the next files as well (a thread of hints ahead of the workers)
// made such scans slower: fewer, larger requests. Each worker holds at most
// one file's buffers (about 1 MiB), hence the cap.
constexpr std::size_t workers_per_core = 2;
constexpr std::size_t max_workers = 64;

class Pool {
 public:
  Pool(const std::vector<Job>& jobs, const std::vector<ManifestEntry>& entries)
      : jobs_(jobs), entries_(entries), verdicts_(jobs.size()) {
    const std::size_t count = std::min({cores() * workers_per_core, max_workers, jobs.size()});
    for (std::size_t w = 0; w < count; ++w) workers_.emplace_back([this] { work(); });
  }
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;
  ~Pool() {
    stop_ = true;
    for (auto& worker : workers_) worker.join();
  }

  // Whether job k is bad; rethrows what examining it threw.
  bool bad_at(std::size_t k) {
    Verdict verdict = verdicts_[k].load();
    if (verdict == pending) {
      std::unique_lock lock(mutex_);
      // Must be set before the predicate loads the verdict again. The worker goes the other way
      // round, storing its verdict and then reading waiting_for_; reversing either side would let
      // both miss each other and leave the caller asleep.
      waiting_for_ = k;
      done_.wait(lock, [&] { return (verdict = verdicts_[k].load()) != pending; });
      waiting_for_ = none;
    }
    // Needs no lock: thrown_ is written once, before a threw verdict is stored. It holds the first
    // exception caught, which may belong to another job than k.
    if (verdict == threw) std::rethrow_exception(thrown_);
    return verdict == bad;
  }

 private:
  static constexpr std::size_t none = static_cast<std::size_t>(-1);

  void work() {
    for (;;) {
      if (stop_) return;
      // Hands each index to exactly one worker. The counter runs past the end, once for each
      // worker that finds nothing left.
      const std::size_t k = next_.fetch_add(1);
      if (k >= jobs_.size()) return;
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
        // The caller holds this mutex from testing the verdict until it sleeps, so taking it here
        // keeps the notification from falling into that gap.
        std::lock_guard lock(mutex_);
        done_.notify_one();
      }
    }
  }

  const std::vector<Job>& jobs_;
  const std::vector<ManifestEntry>& entries_;
  std::vector<std::atomic<Verdict>> verdicts_;
  std::atomic<std::size_t> next_{0};
  std::atomic<std::size_t> waiting_for_{none};
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable done_;
  std::exception_ptr thrown_;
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
    // Without a digest there is nothing to compare, so the entry gets no job and no event.
    if (entries[i].sha256.empty()) continue;
    auto destination = destination_of(root, entries[i].path);
    if (!destination) {
      refused = std::move(destination).error();
      break;
    }
    // The list index is kept because job numbers drift from it: if only entries 0 and 2 have
    // digests, job 1 is entry 2.
    jobs.push_back({i, std::move(*destination)});
  }

  std::vector<const ManifestEntry*> bad_entries;
  // Created only once `jobs` is complete, as the workers start reading it immediately and further
  // growth would move its elements.
  Pool pool(jobs, entries);
  for (std::size_t k = 0; k < jobs.size(); ++k) {
    const std::size_t i = jobs[k].index;
    if (pool.bad_at(k)) bad_entries.push_back(&entries[i]);
    // With 120 entries that all have digests, events leave for indices 0, 50, 100 and 119 and
    // carry 1, 51, 101 and 120. An entry without a digest sends none, even at one of these
    // positions.
    if (i % scan_report_every == 0 || i + 1 == n)
      emit("repair_progress", to_json(RepairProgress{"scan", i + 1, n, entries[i].path, bad_entries.size()}));
  }
  if (refused) return std::unexpected(std::move(*refused));
  return bad_entries;
}

}  // namespace duskmere::downloads
