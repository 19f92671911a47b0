// A program run as a child of a test or benchmark, with pipes on its stdin
// and stdout; killed and reaped when it goes.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace duskmere::test {

class Child {
 public:
  using Clock = std::chrono::steady_clock;
  using Env = std::map<std::string, std::string>;

  // `env` is set over the test's own environment; `cwd` empty: the test's.
  explicit Child(std::vector<std::string> args, const Env& env = {}, const std::filesystem::path& cwd = {},
                 int stop_signal = SIGKILL)
      : stop_signal_(stop_signal) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0) return;
    if (pipe2(out, O_CLOEXEC) != 0) {
      close(in[0]);
      close(in[1]);
      return;
    }
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
      if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execvp(argv[0], argv.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    in_ = in[1];
    out_ = out[0];
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() {
    if (in_ >= 0) close(in_);
    if (pid_ > 0) {
      kill(pid_, stop_signal_);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
  }
  pid_t pid() const { return pid_; }

  bool write_line(const std::string& line) {
    const std::string text = line + "\n";
    return ::write(in_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  }

  // The next whole line, or nothing when the time is up or the output ended.
  std::optional<std::string> read_line(Clock::time_point until) {
    while (true) {
      if (const auto nl = pending_.find('\n'); nl != std::string::npos) {
        std::string line = pending_.substr(0, nl);
        pending_.erase(0, nl + 1);
        return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
      if (left <= 0 || out_ < 0) return std::nullopt;
      pollfd p{out_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(std::min<long>(left, 1000))) <= 0) continue;
      char buffer[65536];
      const ssize_t n = ::read(out_, buffer, sizeof buffer);
      if (n <= 0) return std::nullopt;
      pending_.append(buffer, static_cast<std::size_t>(n));
    }
  }

  // The next line that starts with `prefix` (the lines before it are passed
  // over), or nothing when the time is up or the output ended.
  std::optional<std::string> line_starting(const std::string& prefix, Clock::time_point until) {
    while (auto line = read_line(until))
      if (line->starts_with(prefix)) return line;
    return std::nullopt;
  }

  // Lines until one that starts with `last` (included), until the output ends
  // or until the time is up. The default bound only keeps a broken run from
  // hanging the suite.
  std::vector<std::string> lines_until(const std::string& last,
                                       Clock::time_point until = Clock::now() + std::chrono::seconds(120)) {
    std::vector<std::string> lines;
    while (auto line = read_line(until)) {
      lines.push_back(std::move(*line));
      if (lines.back().starts_with(last)) break;
    }
    return lines;
  }

  // Exit status once the child ends by itself within `seconds`, else -1.
  int wait_exit(int seconds = 60) {
    for (int i = 0; i < seconds * 10; ++i) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return -1;
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
  int stop_signal_;
  std::string pending_;
};

}  // namespace duskmere::test
