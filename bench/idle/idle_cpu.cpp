// Idle benchmark: the CPU time the launcher's frame and all its WebKit
// processes spend while nothing happens, on the main screen (the Play glow and
// the online realm's pulse running) against the sign-in screen (no animation),
// in the same run, from the website's launcher page on the local stand-in
// services. CPU time is utime + stime of /proc/PID/stat, summed over the
// process and every descendant, over a fixed interval that starts a while
// after the screen was painted. Needs a display (run under Xvfb and
// dbus-run-session).
//
//   idle_cpu [ROUNDS [SECONDS]]   (default 5 rounds of 10 s)
//
// Figures are per cent of one core; the target is the main screen at 3 % or less.
#include <poll.h>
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
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "duskmere/build_config.hpp"
#include "duskmere/core/settings.hpp"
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

fs::path scratch;
pid_t standin = -1;

void clean_up() {
  if (standin > 0) {
    kill(standin, SIGTERM);
    waitpid(standin, nullptr, 0);
  }
  if (!scratch.empty()) fs::remove_all(scratch);
}

[[noreturn]] void fail(const std::string& why) {
  std::fprintf(stderr, "idle_cpu: %s\n", why.c_str());
  std::exit(1);
}

// The launcher process's own time and that of all its descendants.
struct Cpu {
  double launcher = 0;
  double helpers = 0;
};

Cpu tree_cpu(int root) {
  Cpu cpu{cpu_ms(root), 0};
  for (int pid : descendants(root)) cpu.helpers += cpu_ms(pid);
  return cpu;
}

void write_settings(const fs::path& config_home, const duskmere::core::Config& record) {
  if (auto written = duskmere::test::write_settings_in(config_home, record); !written)
    fail("settings file: " + written.error());
}

struct Share {
  double launcher = 0;  // per cent of one core
  double helpers = 0;
  double total() const { return launcher + helpers; }
};

// Starts the frame at the screen, waits for its paint and for the page to
// settle, then measures.
Share measure(const std::vector<std::string>& args, const fs::path& config_home, std::chrono::seconds interval) {
  int fds[2];
  if (pipe(fds) != 0) fail("pipe failed");
  const pid_t pid = spawn(args, fds[1], config_home, true);
  close(fds[1]);
  std::string out;
  const bool painted = read_until(fds[0], out, "PAINTED", Clock::now() + std::chrono::seconds(60));
  Share share;
  if (painted) {
    // Fonts, the update check and the first frames of the animations are done by then.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const Cpu before = tree_cpu(pid);
    const auto start = Clock::now();
    std::this_thread::sleep_for(interval);
    const Cpu after = tree_cpu(pid);
    const double wall = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    share.launcher = (after.launcher - before.launcher) * 100.0 / wall;
    share.helpers = (after.helpers - before.helpers) * 100.0 / wall;
  }
  end_tree(pid);
  close(fds[0]);
  if (!painted) fail("no paint of the awaited screen within 60 s (or the program ended)");
  return share;
}

std::string spread(const std::vector<double>& v) {
  const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
  char text[96];
  std::snprintf(text, sizeof text, "median %.2f %% (%.2f-%.2f)", median(v), *lo, *hi);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("DISPLAY")) {
    std::fputs("idle_cpu needs a display (Xvfb)\n", stderr);
    return 2;
  }
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const auto interval = std::chrono::seconds(argc > 2 ? std::max(2, std::atoi(argv[2])) : 10);
  const fs::path bin = fs::canonical("/proc/self/exe").parent_path();
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);

  scratch = fs::temp_directory_path() / ("duskmere-idle-" + std::to_string(getpid()));
  fs::create_directories(scratch);
  std::atexit(clean_up);

  const fs::path client = scratch / "client";
  fs::create_directories(client / "Data");
  std::ofstream(client / "WoW.exe") << "MZ";
  duskmere::core::Config restored;
  restored.client_dir = client.string();
  restored.remember_username = std::string(duskmere::standin::demo_user);
  restored.kestrine_token = duskmere::standin::token_for(duskmere::standin::demo_user);

  const fs::path cert = scratch / "standin.pem";
  auto started = duskmere::test::start_standin(bin / "duskmere-standin", cert);
  if (!started) fail("the stand-in services did not start: " + started.error());
  standin = started->pid;
  const std::string page_url = started->page_url;

  struct Variant {
    std::string name;
    std::string wait;
    fs::path config_home;
    duskmere::core::Config settings;
    std::vector<double> launcher, helpers, total;
  };
  std::vector<Variant> variants = {
      {"sign-in", "curtain", scratch / "signed-out", duskmere::core::Config{}, {}, {}, {}},
      {"main", "main", scratch / "restored", restored, {}, {}, {}},
  };
  const std::string frame = (bin / "bench_frame_startup").string();
  std::mt19937 shuffler(std::random_device{}());
  std::printf("%d rounds of %lld s on each screen; stand-in at %s\n", rounds, static_cast<long long>(interval.count()),
              page_url.c_str());
  for (int i = 0; i < rounds; ++i) {
    std::vector<Variant*> order{&variants[0], &variants[1]};
    std::shuffle(order.begin(), order.end(), shuffler);
    std::printf("round %d:", i + 1);
    for (Variant* v : order) {
      write_settings(v->config_home, v->settings);
      const Share s = measure({frame, page_url, v->wait, cert.string()}, v->config_home, interval);
      v->launcher.push_back(s.launcher);
      v->helpers.push_back(s.helpers);
      v->total.push_back(s.total());
      std::printf(" %s %.2f %% (launcher %.2f, WebKit %.2f);", v->name.c_str(), s.total(), s.launcher, s.helpers);
      std::fflush(stdout);
    }
    std::printf("\n");
  }
  for (const Variant& v : variants) {
    std::printf("%s screen at rest, all processes: %s; launcher %s; WebKit processes %s\n", v.name.c_str(),
                spread(v.total).c_str(), spread(v.launcher).c_str(), spread(v.helpers).c_str());
  }
  std::vector<double> extra;
  for (std::size_t i = 0; i < variants[1].total.size(); ++i) extra.push_back(variants[1].total[i] - variants[0].total[i]);
  std::printf("main screen against sign-in: ratio of medians %.2f, per round difference %s; target: main %s <= 3 %%\n",
              median(variants[1].total) / std::max(0.01, median(variants[0].total)), spread(extra).c_str(),
              median(variants[1].total) <= 3.0 ? "met," : "NOT met,");
  return 0;
}
