// Start-up benchmark: time from process start to a painted screen, the CPU
// time the process tree spent until then (less swayed than the wall time by
// other work on the machine), and the memory the UI process and its WebKit
// processes wrote (their private dirty pages: PSS, or private clean pages,
// would also depend on which other programs on the machine map the same
// libraries at the time), for the launcher's frame against a bare WebKitGTK
// window on the same page in the same run:
//   - the embedded page, to its first paint;
//   - the website's launcher page from the local stand-in services, to the
//     sign-in screen painted (no kept sign-in), and to the main screen filled
//     after a restored sign-in (a kept token in the settings file), with the
//     stand-in's usual lists and with 200 characters and 100 news items.
// Needs a display (run under Xvfb and dbus-run-session).
//
//   run_startup [ROUNDS]   (default 7, at least 5)
//
// A first round warms the caches and is discarded; every round runs all
// variants in a new random order, keeping the runs that are compared close in
// time (the embedded pair, the sign-in pair, the four main-screen runs), and
// every process of a run (WebKit's helpers included) is killed and reaped
// before the next starts. Where allowed, all run at a raised priority, so the
// machine's other work disturbs them less.
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "duskmere/build_config.hpp"
#include "duskmere/core/settings.hpp"
#include "duskmere/frame/assets.hpp"
#include "duskmere/manifest/embedded_assets.hpp"
#include "services.hpp"
#include "process_tree.hpp"
#include "settings_file.hpp"
#include "timing.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using duskmere::test::cpu_ms;
using duskmere::test::descendants;
using duskmere::test::end_tree;
using duskmere::test::median;
using duskmere::test::read_until;
using duskmere::test::spawn;

constexpr auto run_limit = std::chrono::seconds(60);

struct Sample {
  double ms = 0;
  double cpu_ms = 0;
  double written_kib = 0;
};

double dirty_kib(int pid) {
  std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string key;
  double value = 0;
  while (rollup >> key) {
    if (key == "Private_Dirty:") {
      rollup >> value;
      return value;
    }
    rollup.ignore(1 << 20, '\n');
  }
  return 0;
}

// Summed over the process and all its descendants.
double tree_sum(int root, double (*of)(int)) {
  double total = of(root);
  for (int pid : descendants(root)) total += of(pid);
  return total;
}

struct Standin {
  pid_t pid = -1;
  std::string page_url;
  fs::path cert;
};

fs::path scratch;
std::vector<pid_t> standins;

void clean_up() {
  for (pid_t pid : standins) {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
  }
  standins.clear();
  if (!scratch.empty()) fs::remove_all(scratch);
}

[[noreturn]] void fail(const std::string& why) {
  std::fprintf(stderr, "run_startup: %s\n", why.c_str());
  std::exit(1);
}

Standin start_standin(const fs::path& exe, const fs::path& cert, const std::vector<std::string>& options) {
  auto started = duskmere::test::start_standin(exe, cert, options);
  if (!started) fail("the stand-in services did not start: " + started.error());
  standins.push_back(started->pid);
  return {started->pid, started->page_url, cert};
}

Sample measure(const std::vector<std::string>& args, const fs::path& config_home) {
  int fds[2];
  if (pipe(fds) != 0) fail("pipe failed");
  const auto start = Clock::now();
  const pid_t pid = spawn(args, fds[1], config_home, true);
  close(fds[1]);
  std::string out;
  const bool painted = read_until(fds[0], out, "PAINTED", start + run_limit);
  Sample sample;
  sample.ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  if (painted) {
    sample.cpu_ms = tree_sum(pid, cpu_ms);
    // Memory once the page has settled.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    sample.written_kib = tree_sum(pid, dirty_kib);
  }
  end_tree(pid);
  close(fds[0]);
  if (!painted) {
    std::string command;
    for (const auto& a : args) command += " " + a;
    fail("no paint of the awaited screen within 60 s (or the program ended) from" + command);
  }
  return sample;
}

// Medians and spreads of two series of the same rounds, and their ratio: of the
// medians, and per round.
void print(const std::string& what, const char* a_name, const std::vector<double>& a, const char* b_name,
           const std::vector<double>& b, const char* unit, const char* target) {
  std::vector<double> ratios;
  for (std::size_t i = 0; i < a.size(); ++i) ratios.push_back(a[i] / b[i]);
  const auto [alo, ahi] = std::minmax_element(a.begin(), a.end());
  const auto [blo, bhi] = std::minmax_element(b.begin(), b.end());
  const auto [rlo, rhi] = std::minmax_element(ratios.begin(), ratios.end());
  std::printf(
      "%s: %s median %.0f %s (%.0f-%.0f), %s median %.0f %s (%.0f-%.0f), ratio %.2f (per round median %.2f, "
      "%.2f-%.2f%s%s)\n",
      what.c_str(), a_name, median(a), unit, *alo, *ahi, b_name, median(b), unit, *blo, *bhi, median(a) / median(b),
      median(ratios), *rlo, *rhi, *target ? "; target " : "", target);
}

void write_file(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  if (!out.flush()) fail("cannot write " + path.string());
}

void write_settings(const fs::path& config_home, const duskmere::core::Config& record) {
  if (auto written = duskmere::test::write_settings_in(config_home, record); !written)
    fail("settings file: " + written.error());
}

struct Variant {
  int group;  // runs of one group are compared with each other
  std::string name;
  std::vector<std::string> args;
  fs::path config_home;
  std::optional<duskmere::core::Config> settings;  // written afresh before each run
};

struct Series {
  std::vector<double> ms, cpu, memory;
};

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("DISPLAY")) {
    std::fputs("run_startup needs a display (Xvfb)\n", stderr);
    return 2;
  }
  const int rounds = argc > 1 ? std::max(5, std::atoi(argv[1])) : 7;
  const fs::path bin = fs::canonical("/proc/self/exe").parent_path();
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  if (setpriority(PRIO_PROCESS, 0, -10) != 0)
    std::printf("at the usual priority (%s): other work on the machine shows in the figures\n", std::strerror(errno));
  // Both windows alike; the launcher sets it the same way.
  setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);

  scratch = fs::temp_directory_path() / ("duskmere-bench-" + std::to_string(getpid()));
  fs::create_directories(scratch);
  std::atexit(clean_up);

  // The embedded page as plain files, for the reference.
  const fs::path page = scratch / "page";
  fs::create_directories(page);
  for (const auto& asset : duskmere::manifest::embedded_assets()) {
    auto found = duskmere::frame::find_asset(duskmere::manifest::embedded_assets(), asset.path);
    if (!found || !*found) fail("embedded asset " + std::string(asset.path));
    write_file(page / std::string(asset.path).substr(1), (*found)->body);
  }
  const std::string page_url = "file://" + (page / "index.html").string();

  // A client folder the launcher accepts, and the two settings files.
  const fs::path client = scratch / "client";
  fs::create_directories(client / "Data");
  write_file(client / "WoW.exe", "MZ");
  const std::string token = duskmere::standin::token_for(duskmere::standin::demo_user);
  duskmere::core::Config restored;
  restored.client_dir = client.string();
  restored.remember_username = std::string(duskmere::standin::demo_user);
  restored.kestrine_token = token;

  const Standin usual = start_standin(bin / "duskmere-standin", scratch / "usual.pem", {});
  const Standin crowded =
      start_standin(bin / "duskmere-standin", scratch / "crowded.pem", {"--characters", "200", "--news-items", "100"});

  const std::string frame = (bin / "bench_frame_startup").string();
  const std::string bare = (bin / "bench_bare_webview").string();
  std::vector<Variant> variants = {
      {0, "embedded/frame", {frame}, scratch / "embedded", duskmere::core::Config{}},
      {0, "embedded/bare", {bare, page_url}, scratch / "embedded", std::nullopt},
      {1, "sign-in/frame", {frame, usual.page_url, "curtain", usual.cert}, scratch / "signed-out",
       duskmere::core::Config{}},
      {1, "sign-in/bare", {bare, usual.page_url, "curtain", usual.cert}, scratch / "signed-out", std::nullopt},
      {2, "main/frame", {frame, usual.page_url, "main", usual.cert}, scratch / "restored", restored},
      {2, "main/bare", {bare, usual.page_url, "main", usual.cert, token}, scratch / "restored", std::nullopt},
      {2, "long-lists/frame", {frame, crowded.page_url, "main", crowded.cert}, scratch / "restored", restored},
      {2, "long-lists/bare", {bare, crowded.page_url, "main", crowded.cert, token}, scratch / "restored",
       std::nullopt},
  };
  std::map<std::string, Series> results;

  const unsigned seed = std::random_device{}();
  std::mt19937 shuffler(seed);
  std::printf("%d rounds after a discarded one, order seed %u; stand-ins at %s and %s\n", rounds, seed,
              usual.page_url.c_str(), crowded.page_url.c_str());
  std::vector<std::vector<Variant*>> groups(3);
  for (auto& v : variants) groups.at(v.group).push_back(&v);
  for (int i = 0; i <= rounds; ++i) {
    std::shuffle(groups.begin(), groups.end(), shuffler);
    std::vector<Variant*> order;
    for (auto& group : groups) {
      std::shuffle(group.begin(), group.end(), shuffler);
      order.insert(order.end(), group.begin(), group.end());
    }
    std::printf("round %d%s:", i, i == 0 ? " (discarded)" : "");
    for (Variant* v : order) {
      if (v->settings) write_settings(v->config_home, *v->settings);
      const Sample s = measure(v->args, v->config_home);
      std::printf(" %s %.0f ms (CPU %.0f ms) %.0f KiB;", v->name.c_str(), s.ms, s.cpu_ms, s.written_kib);
      std::fflush(stdout);
      if (i == 0) continue;
      results[v->name].ms.push_back(s.ms);
      results[v->name].cpu.push_back(s.cpu_ms);
      results[v->name].memory.push_back(s.written_kib);
    }
    std::printf("\n");
  }

  const auto pair = [&](const char* what, const std::string& key, const char* time_target, const char* memory_target) {
    const Series& f = results.at(key + "/frame");
    const Series& b = results.at(key + "/bare");
    print(std::string(what) + ", time", "frame", f.ms, "bare", b.ms, "ms", time_target);
    print(std::string(what) + ", CPU time", "frame", f.cpu, "bare", b.cpu, "ms", "");
    print(std::string(what) + ", memory written (private dirty, all processes)", "frame", f.memory, "bare", b.memory,
          "KiB", memory_target);
  };
  pair("embedded page, first paint", "embedded", "<= 1.30", "<= 1.20");
  pair("sign-in screen painted", "sign-in", "", "");
  pair("main screen filled after a restored sign-in", "main", "", "");
  pair("main screen filled, 200 characters and 100 news items", "long-lists", "", "");
  for (const char* side : {"frame", "bare"}) {
    const Series& long_lists = results.at(std::string("long-lists/") + side);
    const Series& usual_lists = results.at(std::string("main/") + side);
    const bool ours = std::string_view(side) == "frame";
    print(std::string("long lists against the usual ones, ") + side + ", time", "200/100", long_lists.ms, "36/4",
          usual_lists.ms, "ms", ours ? "<= 1.10" : "");
    print(std::string("long lists against the usual ones, ") + side + ", CPU time", "200/100", long_lists.cpu,
          "36/4", usual_lists.cpu, "ms", "");
  }
  return 0;
}
