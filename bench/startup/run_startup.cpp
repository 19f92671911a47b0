// Start-up benchmark: time from process start to the embedded page's first
// paint, and the summed PSS of the UI process and its WebKit processes, for
// the launcher's frame against a bare WebKitGTK window in the same run.
// Needs a display (run under Xvfb and dbus-run-session).
//
//   run_startup [ROUNDS]   (default 7, at least 5)
//
// A first round warms the caches and is discarded; every round runs the two in
// a new random order, and every process of a run (WebKit's helpers included)
// is killed and reaped before the next starts.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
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

// The process's descendants, however deep.
std::vector<int> descendants(int root) {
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
  tree.erase(tree.begin());
  return tree;
}

// The process and all its descendants.
double tree_pss_kib(int root) {
  double total = pss_kib(root);
  for (int pid : descendants(root)) total += pss_kib(pid);
  return total;
}

// Kills the run's whole tree and waits for every process of it: this program
// is their subreaper, so orphaned helpers come back to it.
void end_tree(pid_t pid) {
  const auto children = descendants(pid);
  kill(-pid, SIGKILL);
  kill(pid, SIGKILL);
  for (int child : children) kill(child, SIGKILL);
  while (waitpid(-1, nullptr, 0) > 0 || errno == EINTR) {
  }
}

Sample measure(std::vector<std::string> args) {
  int fds[2];
  if (pipe(fds) != 0) std::exit(1);
  const auto start = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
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
  end_tree(pid);
  close(fds[0]);
  return sample;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void print(const char* what, const std::vector<double>& frame, const std::vector<double>& bare, const char* unit,
           const char* target) {
  std::vector<double> ratios;
  for (std::size_t i = 0; i < frame.size(); ++i) ratios.push_back(frame[i] / bare[i]);
  const auto [flo, fhi] = std::minmax_element(frame.begin(), frame.end());
  const auto [blo, bhi] = std::minmax_element(bare.begin(), bare.end());
  const auto [rlo, rhi] = std::minmax_element(ratios.begin(), ratios.end());
  std::printf("%s: frame median %.0f %s (%.0f-%.0f), bare median %.0f %s (%.0f-%.0f), ratio %.2f (rounds %.2f-%.2f; target %s)\n",
              what, median(frame), unit, *flo, *fhi, median(bare), unit, *blo, *bhi, median(frame) / median(bare), *rlo,
              *rhi, target);
}

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("DISPLAY")) {
    std::fputs("run_startup needs a display (Xvfb)\n", stderr);
    return 2;
  }
  const int rounds = argc > 1 ? std::max(5, std::atoi(argv[1])) : 7;
  const fs::path bin = fs::canonical("/proc/self/exe").parent_path();
  prctl(PR_SET_CHILD_SUBREAPER, 1);

  // The same page files for the reference, as plain files.
  const fs::path page = fs::temp_directory_path() / ("duskmere-bench-" + std::to_string(getpid()));
  fs::create_directories(page);
  for (const auto& asset : duskmere::manifest::embedded_assets()) {
    auto found = duskmere::frame::find_asset(duskmere::manifest::embedded_assets(), asset.path);
    if (!found || !*found) return 1;
    std::ofstream(page / std::string(asset.path).substr(1), std::ios::binary) << (*found)->body;
  }
  const std::string page_url = "file://" + (page / "index.html").string();

  const unsigned seed = std::random_device{}();
  std::mt19937 shuffler(seed);
  std::printf("%d rounds after a discarded one, order seed %u\n", rounds, seed);
  std::vector<double> frame_ms, bare_ms, frame_pss, bare_pss;
  for (int i = 0; i <= rounds; ++i) {
    const bool bare_first = std::bernoulli_distribution(0.5)(shuffler);
    Sample b, f;
    if (bare_first) {
      b = measure({(bin / "bench_bare_webview").string(), page_url});
      f = measure({(bin / "bench_frame_startup").string()});
    } else {
      f = measure({(bin / "bench_frame_startup").string()});
      b = measure({(bin / "bench_bare_webview").string(), page_url});
    }
    std::printf("round %d%s (%s first): frame %.0f ms %.0f KiB, bare %.0f ms %.0f KiB\n", i, i == 0 ? " discarded" : "",
                bare_first ? "bare" : "frame", f.ms, f.pss_kib, b.ms, b.pss_kib);
    if (i == 0) continue;
    bare_ms.push_back(b.ms), bare_pss.push_back(b.pss_kib);
    frame_ms.push_back(f.ms), frame_pss.push_back(f.pss_kib);
  }
  fs::remove_all(page);

  print("first paint", frame_ms, bare_ms, "ms", "<= 1.30");
  print("memory (PSS, all processes)", frame_pss, bare_pss, "KiB", "<= 1.20");
  return 0;
}
