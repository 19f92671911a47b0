// A benchmark's measured program and every process it starts (WebKit's
// helpers): started in a group of its own, read from /proc, and ended whole.
// The benchmark makes itself the subreaper (PR_SET_CHILD_SUBREAPER), so that
// orphaned helpers come back to it and end_tree can reap them.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <expected>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace duskmere::test {

// The fields of /proc/PID/stat after the command name, from the state on.
inline std::vector<std::string> stat_fields(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  const auto close = text.rfind(')');
  if (close == std::string::npos) return {};
  std::istringstream rest(text.substr(close + 2));
  std::vector<std::string> fields;
  for (std::string field; rest >> field;) fields.push_back(field);
  return fields;
}

// User and system time so far, in milliseconds.
inline double cpu_ms(int pid) {
  const auto fields = stat_fields(pid);
  if (fields.size() < 13) return 0;
  return (std::stod(fields[11]) + std::stod(fields[12])) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The process's descendants, however deep.
inline std::vector<int> descendants(int root) {
  std::map<int, int> parents;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const auto fields = stat_fields(std::stoi(name));
    if (fields.size() > 1) parents[std::stoi(name)] = std::stoi(fields[1]);
  }
  std::vector<int> tree{root};
  for (std::size_t i = 0; i < tree.size(); ++i)
    for (const auto& [pid, parent] : parents)
      if (parent == tree[i]) tree.push_back(pid);
  tree.erase(tree.begin());
  return tree;
}

// Kills the run's whole tree and waits for every process of it. Other
// children (the stand-ins) keep running.
inline void end_tree(pid_t pid) {
  const auto children = descendants(pid);
  std::set<int> left(children.begin(), children.end());
  left.insert(pid);
  kill(-pid, SIGKILL);
  for (int p : left) kill(p, SIGKILL);
  while (!left.empty()) {
    const pid_t done = waitpid(-1, nullptr, 0);
    if (done > 0)
      left.erase(done);
    else if (errno != EINTR)
      break;
  }
}

// A measured run gets a process group of its own, to be killed whole; every
// child ends with this program. Its stdout goes to `out_fd`.
inline pid_t spawn(const std::vector<std::string>& args, int out_fd, const std::filesystem::path& config_home,
                   bool own_group) {
  const pid_t pid = fork();
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, own_group ? SIGKILL : SIGTERM);
    if (own_group) setpgid(0, 0);
    dup2(out_fd, 1);
    if (!config_home.empty()) setenv("XDG_CONFIG_HOME", config_home.c_str(), 1);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

// Reads until `mark` has come; false on end of output or at the deadline.
inline bool read_until(int fd, std::string& out, std::string_view mark,
                       std::chrono::steady_clock::time_point deadline) {
  char buffer[512];
  while (out.find(mark) == std::string::npos) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    pollfd p{fd, POLLIN, 0};
    if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) return false;
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) return false;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return true;
}

// A stand-in of the services on a free loopback port, its certificate written
// to `cert`, its stdout read until it names the launcher page.
struct StartedStandin {
  pid_t pid;
  std::string page_url;
};

// The stand-in `exe` with `options`; what it printed, as the error, when it
// did not come up within 20 s (it is then ended).
inline std::expected<StartedStandin, std::string> start_standin(const std::filesystem::path& exe,
                                                                const std::filesystem::path& cert,
                                                                const std::vector<std::string>& options = {}) {
  int fds[2];
  if (pipe(fds) != 0) return std::unexpected("pipe failed");
  std::vector<std::string> args{exe.string(), "--port", "0", "--cert-out", cert.string()};
  args.insert(args.end(), options.begin(), options.end());
  const pid_t pid = spawn(args, fds[1], {}, false);
  close(fds[1]);
  std::string out;
  const bool up = read_until(fds[0], out, "/launcher/\n", std::chrono::steady_clock::now() + std::chrono::seconds(20));
  close(fds[0]);
  if (!up) {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    return std::unexpected(out);
  }
  const std::string mark = "listening on ";
  const auto at = out.find(mark) + mark.size();
  return StartedStandin{pid, out.substr(at, out.find('\n', at) - at)};
}

}  // namespace duskmere::test
