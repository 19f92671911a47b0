// The digest, the streamed download and the repair scan against the strongest
// command-line tools for the same work, on the same data, in the same run:
//
//   bench-downloads [--rounds N] [--parts digest,download,scan,scaling] [WORK-FOLDER]
//
// Every part runs its variants once untimed (warm caches), then N rounds (5
// and at least 5), each round in a new random order. Each variant prints its
// median and spread (min-max); ratios are of medians, with the range of the
// per-round ratios. WORK-FOLDER (default a new folder under /tmp) is kept when
// given.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <httplib.h>

#include "duskmere/downloads/digest.hpp"
#include "duskmere/downloads/download.hpp"
#include "duskmere/downloads/repair.hpp"
#include "timing.hpp"

// Times hashing, downloading and folder scanning against external tools. A part writes its data
// with make_file, wraps the contenders as Variants and passes them to measure, which fills their
// figures; print and ratio then reduce those to medians and ranges. External tools go through
// run_tool, and a failure in a tool or a check ends the process through fail, without the clean-up
// at the end of main. The parts share rounds and shuffler, so main sets both before it starts the
// first part.
extern char** environ;

namespace fs = std::filesystem;
namespace dl = duskmere::downloads;
using duskmere::test::median;

namespace {

constexpr std::uint64_t mib = 1ull << 20;
constexpr std::uint64_t gib = 1ull << 30;

// Stays at 5 or more, because main clamps the argument; median and the min/max lookups rely on at
// least one round having been run.
int rounds = 5;
std::mt19937 shuffler;

[[noreturn]] void fail(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  std::exit(1);
}

// Uses the steady clock, so a change of the system time during a run cannot distort the figure.
double seconds(const std::function<void()>& run) {
  const auto start = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A figure may be a time (lower is better) or a rate (higher is better); the caller picks unit and
// ratio direction to match. Entry r of figures belongs to round r, which ratio relies on when it
// pairs two variants.
struct Variant {
  std::string name;
  std::function<double()> run;  // one timed round: seconds (or another figure)
  std::function<void()> before = {};  // untimed, before every run
  std::vector<double> figures = {};
};

// One untimed warm-up of each, then `rounds` rounds in random order.
void measure(std::vector<Variant>& variants) {
  for (auto& v : variants) {
    // The warm-up figure is dropped here, but whatever a run records on its own is not;
    // download_part has to remove that extra first entry itself.
    if (v.before) v.before();
    (void)v.run();
  }
  std::vector<std::size_t> order(variants.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  for (int r = 0; r < rounds; ++r) {
    // Each variant still runs exactly once per round, so slow drift of the machine is not charged
    // to one fixed position in the order.
    std::shuffle(order.begin(), order.end(), shuffler);
    for (std::size_t i : order) {
      auto& v = variants[i];
      if (v.before) v.before();
      v.figures.push_back(v.run());
    }
  }
}

void print(const Variant& v, const char* unit = "s", double scale = 1) {
  const auto [lo, hi] = std::minmax_element(v.figures.begin(), v.figures.end());
  std::printf("  %-52s median %9.4f %s  (min %.4f, max %.4f)\n", v.name.c_str(), median(v.figures) * scale, unit,
              *lo * scale, *hi * scale);
}

// Ratio a/b of the medians, and the range of the per-round ratios.
void ratio(const char* what, const Variant& a, const Variant& b, const char* target) {
  std::vector<double> per_round;
  // Both variants must come from the same measure call, so that index i means the same round and
  // the lengths agree. With a = {2, 4, 6} and b = {4, 2, 3} the rounds give 0.5, 2 and 2, while
  // the medians give 4 / 3 = 1.333.
  for (std::size_t i = 0; i < a.figures.size(); ++i) per_round.push_back(a.figures[i] / b.figures[i]);
  const auto [lo, hi] = std::minmax_element(per_round.begin(), per_round.end());
  std::printf("  %-52s %6.3fx  (rounds %.3f-%.3f; target %s)\n", what, median(a.figures) / median(b.figures), *lo, *hi,
              target);
  std::fflush(stdout);
}

// Runs a tool to the end: standard output to /dev/null, standard input from
// `input` when given. A failing tool ends the benchmark.
void run_tool(std::vector<std::string> args, const fs::path& cwd = {}, const fs::path& input = {},
              std::string* output = nullptr) {
  // The pointers refer into args, which is taken by value and so stays alive and writable until
  // the function returns; the list must end with a null pointer.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int fds[2] = {-1, -1};
  if (output && pipe(fds) != 0) fail("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (output) {
    // File actions are carried out in the child in the order they are added here. When output is
    // captured, the tool's error output is discarded; otherwise it stays visible.
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  }
  // Must come before the change of folder: a relative input path is meant from our own working
  // folder, and a relative WORK-FOLDER makes LIST such a path.
  if (!input.empty()) posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, input.c_str(), O_RDONLY, 0);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) fail(std::string("cannot run ") + argv[0]);
  posix_spawn_file_actions_destroy(&actions);
  if (output) {
    // While this process holds the write end open, the read loop below would never see the end of
    // the output.
    close(fds[1]);
    char buffer[4096];
    // Reads to the end before waiting, since a tool that fills the pipe would block and never
    // exit.
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) output->append(buffer, static_cast<std::size_t>(n));
    close(fds[0]);
  }
  int status = 0;
  // Reaping also adds the tool's CPU time to RUSAGE_CHILDREN, which the curl measurement reads
  // right after this function returns.
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) fail(std::string(argv[0]) + " failed");
}

// Fills the file with pseudo-random words, 1 MiB (2^17 words of 8 bytes) at a time; the same size
// and seed give the same bytes. The static block is reused across the many small files, so calls
// must not overlap on several threads. Size 0 leaves an empty file.
void make_file(const fs::path& path, std::uint64_t size, std::uint64_t seed) {
  static std::vector<std::uint64_t> block(1 << 17);
  std::ofstream out(path, std::ios::binary);
  std::uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
  for (std::uint64_t done = 0; done < size;) {
    const std::uint64_t n = std::min<std::uint64_t>(size - done, block.size() * sizeof(std::uint64_t));
    // Rounds up to whole words so the tail is covered: 7919 bytes need (7919 + 7) / 8 = 990 words,
    // or 7920 bytes, of which 7919 are written.
    for (std::size_t w = 0; w < (n + 7) / 8; ++w) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      block[w] = x;
    }
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
    done += n;
  }
}

// CPU seconds (user + system) of this process's threads, or of its reaped children.
double cpu_seconds(int who) {
  rusage usage {};
  getrusage(who, &usage);
  const auto s = [](const timeval& t) { return double(t.tv_sec) + t.tv_usec / 1e6; };
  return s(usage.ru_utime) + s(usage.ru_stime);
}

// Returns the number after the field name, as strtol skips the blanks in between, or -1 when no
// line starts with it. Pass the name with its colon.
long status_kib(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.starts_with(field)) return std::strtol(line.c_str() + std::strlen(field), nullptr, 10);
  return -1;
}

// hardware_concurrency may return 0 when the count is unknown; parallel_openssl divides by this
// value, so it is at least 1.
std::size_t cores() { return std::max(1u, std::thread::hardware_concurrency()); }

// ---------------------------------------------------------------------------

void digest_part(const fs::path& work) {
  std::printf("\n[digest] sha256_file of a cached 1 GiB file against the one-core limit\n");
  const fs::path big = work / "digest.bin";
  make_file(big, gib, 1);
  const long idle_kib = status_kib("VmRSS:");
  long peak_kib = 0;
  std::vector<Variant> v{
      {"sha256_file (GB/s)",
       [&] {
         std::ofstream("/proc/self/clear_refs") << "5";  // peak (VmHWM) back to the current size
         const double s = seconds([&] { (void)dl::sha256_file(big).value(); });
         peak_kib = std::max(peak_kib, status_kib("VmHWM:"));
         return gib / s / 1e9;
       }},
      {"openssl speed -evp sha256 -bytes 65536 (GB/s)",
       [&] {
         std::string out;
         run_tool({"openssl", "speed", "-evp", "sha256", "-bytes", "65536", "-seconds", "2", "-mr"}, {}, {}, &out);
         const auto at = out.rfind(":sha256:");
         if (out.rfind("+F:") == std::string::npos || at == std::string::npos) fail("openssl speed: no figure");
         return std::strtod(out.c_str() + at + 8, nullptr) / 1e9;
       }},
      {"openssl dgst -sha256 of the file (GB/s, context)",
       [&] { return gib / seconds([&] { run_tool({"openssl", "dgst", "-sha256", big.string()}); }) / 1e9; }},
  };
  measure(v);
  for (auto& x : v) print(x, "GB/s");
  ratio("sha256_file / one-core limit", v[0], v[1], ">= 0.95, limit 1.0");
  ratio("sha256_file / openssl dgst (context)", v[0], v[2], "none");
  std::printf("  %-52s %6.1f MiB (idle %.1f MiB, peak %.1f MiB)\n", "peak memory above idle during sha256_file",
              (peak_kib - idle_kib) / 1024.0, idle_kib / 1024.0, peak_kib / 1024.0);
  fs::remove(big);
}

// Serves `file` in a child process, so its buffers do not count in our memory.
pid_t serve_file(const fs::path& file, int& port) {
  int fds[2];
  if (pipe(fds) != 0) fail("pipe");
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    httplib::Server server;
    const auto size = fs::file_size(file);
    server.Get("/big", [&](const httplib::Request&, httplib::Response& res) {
      // Each request has its own descriptor and buffer. The provider lambda shares ownership of
      // the buffer, as it is called again and again after this handler has returned, and the last
      // callback closes the descriptor.
      const int fd = ::open(file.c_str(), O_RDONLY);
      auto buffer = std::make_shared<std::vector<char>>(1 << 20);
      res.set_content_provider(
          size, "application/octet-stream",
          [fd, buffer](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            // Reads at most 1 MiB at the offset asked for, so no file position has to be kept
            // between calls. An error or an early end of file aborts the response.
            const ssize_t got = ::pread(fd, buffer->data(), std::min(length, buffer->size()), static_cast<off_t>(offset));
            if (got <= 0) return false;
            sink.write(buffer->data(), static_cast<std::size_t>(got));
            return true;
          },
          [fd](bool) { ::close(fd); });
    });
    // The port is sent only after binding, so the parent's read doubles as the wait for the
    // server.
    const int bound = server.bind_to_any_port("127.0.0.1");
    (void)!write(fds[1], &bound, sizeof bound);
    close(fds[1]);
    server.listen_after_bind();
    // Leaves without running exit handlers or flushing the copy of the parent's buffered output
    // that fork made.
    _exit(0);
  }
  // With the parent's write end closed, a child that dies before sending its port gives a short
  // read and an error instead of a hang.
  close(fds[1]);
  if (read(fds[0], &port, sizeof port) != sizeof port) fail("server did not start");
  close(fds[0]);
  return pid;
}

void download_part(const fs::path& work) {
  std::printf("\n[download] 1 GiB from a loopback server into the work folder\n");
  const fs::path big = work / "served.bin";
  make_file(big, gib, 2);
  const std::string digest = dl::sha256_file(big).value();
  int port = 0;
  const pid_t server = serve_file(big, port);
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/big";
  const fs::path ours = work / "ours.bin", theirs = work / "curl.bin";
  auto client = dl::HttpClient::make().value();
  const dl::ManifestEntry entry{"ours.bin", gib, url, ""};
  // Baseline for the memory figure, taken once the client exists but before the first transfer.
  const long idle_kib = status_kib("VmRSS:");
  long peak_kib = 0;
  // Wall time, and CPU time on the side: ours from this process, curl's from
  // its reaped processes (the server is reaped only at the end).
  std::vector<double> cpu[4], switches[4];
  const auto ours_to = [&](const fs::path& file, std::vector<double>& used, std::vector<double>& waits) {
    // Copies file because the parameter may be bound to a temporary path made from "/dev/null",
    // gone by the time the lambda runs. The used and waits vectors are held by reference and must
    // outlive the variants.
    return [&, file] {
      std::ofstream("/proc/self/clear_refs") << "5";  // peak (VmHWM) back to the current size
      rusage usage {};
      getrusage(RUSAGE_SELF, &usage);
      const long waited = usage.ru_nvcsw;
      const double before = cpu_seconds(RUSAGE_SELF);
      const double s = seconds([&] {
        if (auto done = dl::download_entry(client, file, entry, [](std::uint64_t) {}); !done) fail(done.error());
      });
      used.push_back(cpu_seconds(RUSAGE_SELF) - before);
      getrusage(RUSAGE_SELF, &usage);
      waits.push_back(double(usage.ru_nvcsw - waited));
      // Keeps the highest peak over the runs that write a real file, warm-up included; the
      // /dev/null runs do not count.
      if (file == ours) peak_kib = std::max(peak_kib, status_kib("VmHWM:"));
      return s;
    };
  };
  const auto curl_to = [&](const fs::path& file, std::vector<double>& used) {
    return [&, file] {
      const double before = cpu_seconds(RUSAGE_CHILDREN);
      const double s = seconds([&] { run_tool({"curl", "-s", "-o", file.string(), url}); });
      used.push_back(cpu_seconds(RUSAGE_CHILDREN) - before);
      return s;
    };
  };
  // The clean-up step removes the previous round's file untimed, so both programs create their
  // file anew each time. It also runs before the first download, where removing a missing file is
  // harmless.
  std::vector<Variant> v{
      {"download_entry", ours_to(ours, cpu[0], switches[0]), [&] { fs::remove(ours); }},
      {"curl -s -o FILE (same folder)", curl_to(theirs, cpu[1]), [&] { fs::remove(theirs); }},
      {"download_entry to /dev/null (context)", ours_to("/dev/null", cpu[2], switches[2])},
      {"curl -s -o /dev/null (network limit)", curl_to("/dev/null", cpu[3])},
  };
  measure(v);
  // Each run appended its own CPU time, so 5 rounds leave 6 entries; dropping the first lines them
  // up with the figures from measure. The wait lists of the curl variants are empty and are
  // skipped below.
  for (auto& used : cpu) used.erase(used.begin());  // the warm-up
  for (auto& waits : switches)
    if (!waits.empty()) waits.erase(waits.begin());
  // The file of the last round is still there, since removal happens only before a run. The check
  // stays outside the timing.
  if (dl::sha256_file(ours).value() != digest) fail("downloaded file differs");
  kill(server, SIGTERM);
  waitpid(server, nullptr, 0);
  for (std::size_t i = 0; i < v.size(); ++i) {
    print(v[i]);
    std::printf("  %-52s median %9.4f s CPU", "", median(cpu[i]));
    if (!switches[i].empty()) std::printf(", %.0f waits (voluntary switches)", median(switches[i]));
    std::printf("\n");
  }
  // Here the other tool's time is on top, so higher is better: curl at 1.0 s against 1.25 s gives
  // 0.8, below the target. The next ratio is the other way round.
  ratio("curl same folder time / download_entry time", v[1], v[0], ">= 0.9 every round");
  ratio("download_entry time / curl to /dev/null time", v[0], v[3], "<= 1.3");
  std::printf("  %-52s %6.1f MiB (idle %.1f MiB, peak %.1f MiB)\n", "peak memory above idle during download",
              (peak_kib - idle_kib) / 1024.0, idle_kib / 1024.0, peak_kib / 1024.0);
  fs::remove(ours);
  fs::remove(theirs);
  fs::remove(big);
}

// A client folder of `count` files with `size_of(i)` bytes each, its entries,
// a SHA256SUMS file and a NUL-separated list of the paths.
struct FileSet {
  fs::path dir;
  std::vector<dl::ManifestEntry> entries;
  std::uint64_t bytes = 0;
};

// Spreads the files over 50 folders, so file 123 becomes d23/f123. Hashing each file gives the
// entry its true digest, so the scan finds nothing to fetch and the URL is only a filler. Both
// list files are closed on return, and so complete before a tool reads them.
FileSet make_set(const fs::path& dir, std::size_t count, const std::function<std::uint64_t(std::size_t)>& size_of) {
  FileSet set{dir, {}, 0};
  fs::create_directories(dir);
  std::ofstream sums(dir / "SHA256SUMS");
  std::ofstream list(dir / "LIST", std::ios::binary);
  std::set<std::string> made;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint64_t size = size_of(i);
    const std::string folder = "d" + std::to_string(i % 50);
    const std::string path = folder + "/f" + std::to_string(i);
    if (made.insert(folder).second) fs::create_directories(dir / folder);
    make_file(dir / path, size, i + 7);
    const std::string sum = dl::sha256_file(dir / path).value();
    set.entries.push_back({path, size, "http://127.0.0.1:1/unused", sum});
    sums << sum << "  " << path << "\n";
    list << path << '\0';
    set.bytes += size;
  }
  return set;
}

double scan_seconds(const FileSet& set) {
  return seconds([&] {
    auto summary = dl::repair_client(set.dir.string(), set.entries, [](std::string_view, std::string) {});
    // A repaired file would mean that the time covers more than scanning, so the run is rejected.
    if (!summary || summary->repaired != 0) fail("scan found differences");
  });
}

// The strongest plain reference: openssl processes over batches of the
// files, every core busy; `waves` batches per core.
Variant parallel_openssl(const FileSet& set, std::size_t waves) {
  // Rounds up, so the files fit in waves * cores batches. On 8 cores, 10000 files give 1250 per
  // process for one wave and 10031 / 32 = 313 for four. The lower bound of 1 keeps the xargs
  // argument valid for an empty set.
  const std::size_t per_process =
      std::max<std::size_t>(1, (set.entries.size() + waves * cores() - 1) / (waves * cores()));
  const std::string name = "xargs -P" + std::to_string(cores()) + " -n" + std::to_string(per_process) + " openssl dgst";
  // Holds the set by reference, so the set must outlive the variant and its copies.
  return {name, [&set, per_process] {
            return seconds([&] {
              // Runs inside the set's folder because LIST holds relative paths. If one of the
              // openssl processes fails, xargs reports failure too and the benchmark ends.
              run_tool({"xargs", "-0", "-P", std::to_string(cores()), "-n", std::to_string(per_process), "openssl", "dgst",
                        "-sha256"},
                       set.dir, set.dir / "LIST");
            });
          }};
}

Variant sha256sum_check(const FileSet& set) {
  return {"sha256sum -c (context)",
          [&set] { return seconds([&] { run_tool({"sha256sum", "-c", "--quiet", "SHA256SUMS"}, set.dir); }); }};
}

// Our scan against the faster of two batchings of parallel openssl, and
// sha256sum -c as context.
void compare_scan(const FileSet& set) {
  std::vector<Variant> v{{"repair_client scan", [&] { return scan_seconds(set); }}, sha256sum_check(set),
                         parallel_openssl(set, 1)};
  if (auto finer = parallel_openssl(set, 4); finer.name != v.back().name) v.push_back(std::move(finer));
  measure(v);
  for (auto& x : v) print(x);
  const auto best = std::min_element(v.begin() + 2, v.end(),
                                     [](const Variant& a, const Variant& b) { return median(a.figures) < median(b.figures); });
  ratio(("scan time / " + best->name + " time").c_str(), v[0], *best, "<= 1.3");
  ratio("scan time / sha256sum -c time (context)", v[0], v[1], "none");

  // From the disk: the set's pages dropped before every run, against the
  // faster batching of openssl from the disk. Every run starts with nothing
  // left to write back (the earlier parts write gigabytes), so that no run
  // shares the disk with the writeback of another's files.
  const auto evict = [&set] {
    ::sync();
    for (const auto& entry : set.entries) {
      const int fd = ::open((set.dir / entry.path).c_str(), O_RDONLY);
      if (fd < 0) fail("cannot open " + entry.path);
      ::fdatasync(fd);
      ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
      ::close(fd);
    }
  };
  std::vector<Variant> cold{{"repair_client scan, uncached", [&] { return scan_seconds(set); }, evict}};
  for (auto reference = v.begin() + 2; reference != v.end(); ++reference)
    cold.push_back({reference->name + ", uncached", reference->run, evict});
  measure(cold);
  for (auto& x : cold) print(x);
  const auto best_cold = std::min_element(
      cold.begin() + 1, cold.end(), [](const Variant& a, const Variant& b) { return median(a.figures) < median(b.figures); });
  ratio(("uncached scan time / " + best_cold->name + " time").c_str(), cold[0], *best_cold,
        "<= 1.0, every round <= 1.15");
}

void scan_part(const fs::path& work) {
  {
    // A mix of sizes: 100 files of 4 MiB (400 MiB), 900 of 256 KiB (225 MiB) and 9000 below 64
    // KiB. File 9, for example, gets 71271 % 65536 = 5735 bytes.
    const FileSet set = make_set(work / "scan-10k", 10000, [](std::size_t i) -> std::uint64_t {
      return i % 100 == 0 ? 4 * mib : i % 10 == 0 ? 256 * 1024 : (std::uint64_t(i) * 7919) % (64 * 1024);
    });
    std::printf("\n[scan] repair scan of 10,000 cached files, %.1f MiB, %zu cores\n", set.bytes / double(mib), cores());
    compare_scan(set);
    fs::remove_all(set.dir);
  }
  {
    const FileSet set = make_set(work / "scan-4x256", 4, [](std::size_t) { return 256 * mib; });
    std::printf("\n[scan] repair scan of four cached 256 MiB files\n");
    compare_scan(set);
    fs::remove_all(set.dir);
  }
}

void scaling_part(const fs::path& work) {
  std::printf("\n[scaling] scan time by file count, against the same bytes in 10 files (cached)\n");
  // Sizes stay below 16 KiB: file 3 gets 23757 % 16384 = 7373 bytes, and file 0 is empty.
  const auto small = [](std::size_t i) -> std::uint64_t { return (std::uint64_t(i) * 7919) % 16384; };
  std::vector<FileSet> many, few;
  for (std::size_t count : {1000, 10000, 100000}) {
    many.push_back(make_set(work / ("scale-" + std::to_string(count)), count, small));
    // Integer division, so the ten files together may fall up to 9 bytes short of the many.
    const std::uint64_t each = many.back().bytes / 10;
    few.push_back(make_set(work / ("scale-" + std::to_string(count) + "-as-10"), 10, [each](std::size_t) { return each; }));
  }
  std::vector<Variant> v;
  for (std::size_t k = 0; k < many.size(); ++k) {
    // The lambdas below keep references to the elements, so both vectors must be filled completely
    // before this loop; a later push_back could move the sets.
    const auto& m = many[k];
    const auto& f = few[k];
    char name[96];
    std::snprintf(name, sizeof name, "%zu files, %.1f MiB", m.entries.size(), m.bytes / double(mib));
    v.push_back({name, [&m] { return scan_seconds(m); }});
    std::snprintf(name, sizeof name, "10 files, %.1f MiB", f.bytes / double(mib));
    v.push_back({name, [&f] { return scan_seconds(f); }});
  }
  measure(v);
  for (auto& x : v) print(x, "ms", 1e3);
  for (std::size_t k = 0; k < many.size(); ++k) {
    // Variants lie in pairs, many files at 2k and ten files at 2k + 1. The extra time is spread
    // over the extra files: 12 ms against 3 ms for 1000 files is 9 ms / 990, about 9.09 us each.
    const double per_file = (median(v[2 * k].figures) - median(v[2 * k + 1].figures)) / (many[k].entries.size() - 10);
    std::printf("  %-52s %8.2f us per file (wall, all cores)\n", v[2 * k].name.c_str(), per_file * 1e6);
  }
  for (auto& set : many) fs::remove_all(set.dir);
  for (auto& set : few) fs::remove_all(set.dir);
}

}  // namespace

int main(int argc, char** argv) {
  fs::path work;
  std::string parts = "digest,download,scan,scaling";
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // An option without its value falls through to the usage error. Text that is not a number
    // counts as 0 and is raised to 5 rounds.
    if (arg == "--rounds" && i + 1 < argc)
      rounds = std::max(5, std::atoi(argv[++i]));
    else if (arg == "--parts" && i + 1 < argc)
      parts = argv[++i];
    else if (!arg.starts_with("--"))
      work = arg;
    else
      fail("usage: bench-downloads [--rounds N] [--parts digest,download,scan,scaling] [WORK-FOLDER]");
  }
  const bool keep = !work.empty();
  if (keep) {
    fs::create_directories(work);
  } else {
    std::string pattern = "/tmp/bench-downloads-XXXXXX";
    // mkdtemp replaces the X characters in place, so pattern holds the real folder name
    // afterwards.
    if (!mkdtemp(pattern.data())) return 1;
    work = pattern;
  }
  const unsigned seed = std::random_device{}();
  shuffler.seed(seed);
  std::printf("work folder %s, %d rounds, order seed %u\n", work.c_str(), rounds, seed);
  // Commas around both sides make only whole names match, so "scaling" does not select "scan".
  // Unknown names select nothing, and the parts run in the fixed order below whatever the order in
  // the argument.
  const auto wanted = [&](const char* part) { return ("," + parts + ",").find(std::string(",") + part + ",") != std::string::npos; };
  if (wanted("digest")) digest_part(work);
  if (wanted("download")) download_part(work);
  if (wanted("scan")) scan_part(work);
  if (wanted("scaling")) scaling_part(work);
  if (!keep) fs::remove_all(work);
  return 0;
}
