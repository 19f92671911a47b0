// Start-up benchmark: time from process start to the embedded page's first
// paint, and the summed PSS of the UI process and its WebKit processes, for
// the launcher's frame against a bare WebKitGTK window in the same run.
// Needs a display (run under Xvfb and dbus-run-session).
//
//   run_startup [ROUNDS]
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "duskmere/frame/assets.hpp"
#include "duskmere/manifest/embedded_assets.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Sample {
  double ms = 0;
  double pss_kib = 0;
};

int parent_of(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  const auto close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream rest(text.substr(close + 2));
  std::string state;
  int ppid = -1;
  rest >> state >> ppid;
  return ppid;
}

double pss_kib(int pid) {
  std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string key;
  double value = 0;
  while (rollup >> key) {
    if (key == "Pss:") {
      rollup >> value;
      return value;
    }
    rollup.ignore(1 << 20, '\n');
  }
  return 0;
}

// The process and all its descendants.
double tree_pss_kib(int root) {
  std::vector<int> tree{root};
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& entry : fs::directory_iterator("/proc")) {
      const std::string name = entry.path().filename();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      const int pid = std::stoi(name);
      if (std::find(tree.begin(), tree.end(), pid) != tree.end()) continue;
      if (std::find(tree.begin(), tree.end(), parent_of(pid)) != tree.end()) {
        tree.push_back(pid);
        grew = true;
      }
    }
  }
  double total = 0;
  for (int pid : tree) total += pss_kib(pid);
  return total;
}

std::vector<int> descendants(int root) {
  std::vector<int> out;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const int pid = std::stoi(name);
    if (parent_of(pid) == root) out.push_back(pid);
  }
  return out;
}

Sample measure(std::vector<std::string> args) {
  int fds[2];
  if (pipe(fds) != 0) std::exit(1);
  const auto start = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    close(fds[0]);
    close(fds[1]);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(fds[1]);
  std::string out;
  char buffer[256];
  Sample sample;
  while (out.find("PAINTED") == std::string::npos) {
    const ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n <= 0) {
      std::fprintf(stderr, "%s ended before its first paint\n", args[0].c_str());
      std::exit(1);
    }
    out.append(buffer, static_cast<std::size_t>(n));
  }
  sample.ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  // Memory once the page has settled.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  sample.pss_kib = tree_pss_kib(pid);
  const auto children = descendants(pid);
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  for (int child : children) kill(child, SIGKILL);
  close(fds[0]);
  return sample;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("DISPLAY")) {
    std::fputs("run_startup needs a display (Xvfb)\n", stderr);
    return 2;
  }
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  const fs::path bin = fs::canonical("/proc/self/exe").parent_path();

  // The same page files for the reference, as plain files.
  const fs::path page = fs::temp_directory_path() / ("duskmere-bench-" + std::to_string(getpid()));
  fs::create_directories(page);
  for (const auto& asset : duskmere::manifest::embedded_assets()) {
    auto found = duskmere::frame::find_asset(duskmere::manifest::embedded_assets(), asset.path);
    if (!found || !*found) return 1;
    std::ofstream(page / std::string(asset.path).substr(1), std::ios::binary) << (*found)->body;
  }
  const std::string page_url = "file://" + (page / "index.html").string();

  std::vector<double> frame_ms, bare_ms, frame_pss, bare_pss;
  for (int i = 0; i < rounds; ++i) {
    // Alternate, so drift in the machine's load hits both alike.
    const Sample b = measure({(bin / "bench_bare_webview").string(), page_url});
    const Sample f = measure({(bin / "bench_frame_startup").string()});
    bare_ms.push_back(b.ms), bare_pss.push_back(b.pss_kib);
    frame_ms.push_back(f.ms), frame_pss.push_back(f.pss_kib);
    std::printf("round %d: frame %.0f ms %.0f KiB, bare %.0f ms %.0f KiB\n", i + 1, f.ms, f.pss_kib, b.ms, b.pss_kib);
  }
  fs::remove_all(page);

  const double t = median(frame_ms) / median(bare_ms);
  const double m = median(frame_pss) / median(bare_pss);
  std::printf("first paint: frame %.0f ms, bare %.0f ms, ratio %.2f (target <= 1.30)\n", median(frame_ms),
              median(bare_ms), t);
  std::printf("memory (PSS, all processes): frame %.0f KiB, bare %.0f KiB, ratio %.2f (target <= 1.20)\n",
              median(frame_pss), median(bare_pss), m);
  return 0;
}
