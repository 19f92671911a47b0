// Click latency of the launcher's window: the time from a pointer click
// (xdotool) to the web view's button press on the GTK thread, while the page
// floods the bridge with commands, a facility with large arguments, or its
// own listeners with large events,
// against the same window with an idle page in the same run. Needs a display (run under Xvfb and dbus-run-session) and xdotool.
//
//   flood_clicks [ROUNDS]   (default 5, at least 5; 10 clicks per variant and round)
//
// A first round is run and discarded; every round runs all variants in a new
// random order, each in a new window process.
#include <algorithm>
#include <chrono>
#include <numeric>
#include <random>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "child.hpp"
#include "command_output.hpp"
#include "timing.hpp"

namespace {

using duskmere::test::Child;
using duskmere::test::command_output;
using duskmere::test::now_ms;

// The window program with its stdout read line by line.
class Window {
 public:
  explicit Window(const char* mode) : child_({FLOOD_WINDOW, mode}) {}
  pid_t pid() const { return child_.pid(); }

  // The next line that starts with `prefix`, or "" after `limit_ms`.
  std::string next(const std::string& prefix, int limit_ms) {
    return child_.line_starting(prefix, Child::Clock::now() + std::chrono::milliseconds(limit_ms)).value_or("");
  }

 private:
  Child child_;
};

struct Figures {
  std::vector<long long> ms;
  double median() const { return ms.empty() ? -1 : duskmere::test::median(ms); }
  long long worst() const { return ms.empty() ? -1 : ms.back(); }
};

void measure(const char* mode, int clicks, Figures& f) {
  Window window(mode);
  if (window.next("READY", 60000).empty()) return;
  const std::string id = command_output("timeout 30 xdotool search --sync --all --pid " + std::to_string(window.pid()) +
                                        " --name '^Duskmere flood bench$' | head -n 1");
  if (id.empty()) return;
  const std::string win = id.substr(0, id.find('\n'));
  std::this_thread::sleep_for(std::chrono::seconds(1));  // the flood under way
  for (int i = 0; i < clicks; ++i) {
    const long long sent = now_ms();
    if (std::system(("xdotool mousemove --window " + win + " 550 360 click 1").c_str()) != 0) break;
    const std::string press = window.next("PRESS ", 60000);
    if (press.empty()) break;
    f.ms.push_back(std::stoll(press.substr(6)) - sent);
    std::this_thread::sleep_for(std::chrono::milliseconds(600));  // no double clicks
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(5, std::atoi(argv[1])) : 5;
  constexpr int clicks = 10;
  const std::vector<const char*> modes{"idle", "flood", "facility", "events"};
  std::vector<Figures> figures(modes.size());
  std::mt19937 order(std::random_device{}());
  for (int round = 0; round <= rounds; ++round) {
    const bool discard = round == 0;
    std::vector<std::size_t> turn(modes.size());
    std::iota(turn.begin(), turn.end(), 0);
    std::shuffle(turn.begin(), turn.end(), order);
    for (std::size_t m : turn) {
      Figures warm;
      measure(modes[m], clicks, discard ? warm : figures[m]);
    }
  }
  const std::size_t expected = static_cast<std::size_t>(rounds) * clicks;
  for (std::size_t m = 0; m < modes.size(); ++m)
    if (figures[m].ms.size() != expected) {
      std::fprintf(stderr, "flood_clicks: clicks went unanswered (%s: %zu of %zu)\n", modes[m], figures[m].ms.size(),
                   expected);
      return 1;
    }
  for (auto& f : figures) std::sort(f.ms.begin(), f.ms.end());
  const Figures& idle = figures[0];
  std::printf("click to press, %d rounds of %d clicks each (ms, xdotool's start included)\n", rounds, clicks);
  std::printf("  idle page:                 median %.1f, worst %lld\n", idle.median(), idle.worst());
  const char* labels[] = {"", "page flooding commands:   ", "page flooding a facility: ",
                          "page flooding its events: "};
  for (std::size_t m = 1; m < modes.size(); ++m) {
    const Figures& f = figures[m];
    std::printf("  %smedian %.1f, worst %lld; ratio to idle: median %.2f, worst %.2f\n", labels[m], f.median(),
                f.worst(), f.median() / idle.median(), double(f.worst()) / double(idle.worst()));
  }
  return 0;
}
