// Throughput of the digest, the streamed download and the repair scan against
// the usual command-line tools on the same data, in the same run:
//   bench-downloads [work-folder]   (default: a new folder under /tmp)
// Prints one ratio per measurement with its target.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <httplib.h>

#include "duskmere/downloads/digest.hpp"
#include "duskmere/downloads/download.hpp"
#include "duskmere/downloads/repair.hpp"

extern char** environ;

namespace fs = std::filesystem;
namespace dl = duskmere::downloads;

namespace {

constexpr std::uint64_t gib = 1ull << 30;

double seconds(const std::function<void()>& run) {
  const auto start = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Best of `rounds`: the page cache is warm after the first.
double best(int rounds, const std::function<void()>& run) {
  double fastest = 1e300;
  for (int i = 0; i < rounds; ++i) fastest = std::min(fastest, seconds(run));
  return fastest;
}

void run_tool(std::vector<std::string> args, const fs::path& cwd = {}) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
    std::fprintf(stderr, "cannot run %s\n", argv[0]);
    std::exit(1);
  }
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s failed\n", argv[0]);
    std::exit(1);
  }
}

void make_file(const fs::path& path, std::uint64_t size, std::uint64_t seed) {
  std::vector<std::uint64_t> block(1 << 17);
  std::ofstream out(path, std::ios::binary);
  std::uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
  for (std::uint64_t done = 0; done < size;) {
    for (auto& word : block) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      word = x;
    }
    const std::uint64_t n = std::min<std::uint64_t>(size - done, block.size() * sizeof(std::uint64_t));
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
    done += n;
  }
}

long status_kib(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.starts_with(field)) return std::strtol(line.c_str() + std::strlen(field), nullptr, 10);
  return -1;
}

// Serves `file` in a child process, so its buffers do not count in our memory.
pid_t serve_file(const fs::path& file, int& port) {
  int fds[2];
  if (pipe(fds) != 0) std::exit(1);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    httplib::Server server;
    const auto size = fs::file_size(file);
    server.Get("/big", [&](const httplib::Request&, httplib::Response& res) {
      const int fd = ::open(file.c_str(), O_RDONLY);
      auto buffer = std::make_shared<std::vector<char>>(1 << 20);
      res.set_content_provider(
          size, "application/octet-stream",
          [fd, buffer](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            const ssize_t got = ::pread(fd, buffer->data(), std::min(length, buffer->size()), static_cast<off_t>(offset));
            if (got <= 0) return false;
            sink.write(buffer->data(), static_cast<std::size_t>(got));
            return true;
          },
          [fd](bool) { ::close(fd); });
    });
    const int bound = server.bind_to_any_port("127.0.0.1");
    (void)!write(fds[1], &bound, sizeof bound);
    close(fds[1]);
    server.listen_after_bind();
    _exit(0);
  }
  close(fds[1]);
  if (read(fds[0], &port, sizeof port) != sizeof port) std::exit(1);
  close(fds[0]);
  return pid;
}

void report(const char* what, double ratio, const char* target) {
  std::printf("%-44s %6.3fx   (target %s)\n", what, ratio, target);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  fs::path work;
  if (argc > 1) {
    work = argv[1];
    fs::create_directories(work);
  } else {
    std::string pattern = "/tmp/bench-downloads-XXXXXX";
    if (!mkdtemp(pattern.data())) return 1;
    work = pattern;
  }
  std::printf("work folder: %s\n", work.c_str());

  // 1. Digest of a 1 GiB file.
  const fs::path big = work / "big.bin";
  make_file(big, gib, 1);
  std::string digest;
  const double ours = best(3, [&] { digest = dl::sha256_file(big).value(); });
  const double openssl = best(3, [&] { run_tool({"openssl", "dgst", "-sha256", big.string()}); });
  std::printf("sha256_file %.2f s, openssl dgst %.2f s\n", ours, openssl);
  report("sha256_file throughput / openssl dgst", openssl / ours, ">= 0.95");

  // 2. Download of the same file from a loopback server, and peak memory.
  int port = 0;
  const pid_t server = serve_file(big, port);
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/big";
  const fs::path out = work / "downloaded.bin";
  auto client = dl::HttpClient::make().value();
  const long idle_kib = status_kib("VmRSS:");
  { std::ofstream("/proc/self/clear_refs") << "5"; }  // resets the peak (VmHWM) to the current size
  const dl::ManifestEntry entry{"downloaded.bin", gib, url, ""};
  double download = 1e300;
  for (int i = 0; i < 3; ++i) {
    download = std::min(download, seconds([&] {
                          if (auto done = dl::download_entry(client, out, entry, [](std::uint64_t) {}); !done) {
                            std::fprintf(stderr, "%s\n", done.error().c_str());
                            std::exit(1);
                          }
                        }));
  }
  const long peak_kib = status_kib("VmHWM:");
  if (dl::sha256_file(out).value() != digest) std::fprintf(stderr, "downloaded file differs\n");
  const double curl = best(3, [&] { run_tool({"curl", "-s", "-o", (work / "curl.bin").string(), url}); });
  kill(server, SIGTERM);
  waitpid(server, nullptr, 0);
  std::printf("download_entry %.2f s, curl -s -o %.2f s\n", download, curl);
  report("download_entry throughput / curl -s -o", curl / download, ">= 0.9");
  std::printf("%-44s %6.1f MiB (target < 64 MiB; idle %.1f MiB, peak %.1f MiB)\n", "peak memory above idle during download",
              (peak_kib - idle_kib) / 1024.0, idle_kib / 1024.0, peak_kib / 1024.0);
  fs::remove(out);
  fs::remove(work / "curl.bin");
  fs::remove(big);

  // 3. Repair scan of 10,000 intact files of mixed sizes.
  const fs::path client_dir = work / "client";
  std::vector<dl::ManifestEntry> entries;
  std::ofstream sums(work / "SHA256SUMS");
  std::uint64_t total = 0;
  for (int i = 0; i < 10000; ++i) {
    const std::uint64_t size = i % 100 == 0 ? (4u << 20) : i % 10 == 0 ? (256u << 10) : (std::uint64_t(i) * 7919) % (64u << 10);
    const std::string path = "d" + std::to_string(i % 50) + "/f" + std::to_string(i);
    fs::create_directories((client_dir / path).parent_path());
    make_file(client_dir / path, size, static_cast<std::uint64_t>(i) + 2);
    const std::string sum = dl::sha256_file(client_dir / path).value();
    entries.push_back({path, size, "http://127.0.0.1:1/unused", sum});
    sums << sum << "  " << path << "\n";
    total += size;
  }
  sums.close();
  std::printf("scan set: 10000 files, %.1f MiB\n", total / 1048576.0);
  const double scan = best(3, [&] {
    auto summary = dl::repair_client(client_dir.string(), entries, [](std::string_view, std::string) {});
    if (!summary || summary->repaired != 0) std::exit(1);
  });
  const double sha256sum =
      best(3, [&] { run_tool({"sha256sum", "-c", "--quiet", (work / "SHA256SUMS").string()}, client_dir); });
  std::printf("repair_client scan %.2f s, sha256sum -c %.2f s\n", scan, sha256sum);
  report("repair_client scan time / sha256sum -c", scan / sha256sum, "<= 1.1");

  if (argc <= 1) fs::remove_all(work);
  return 0;
}
