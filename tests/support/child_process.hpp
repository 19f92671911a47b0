// Running a piece of a test in a forked child: to bound how long it may take,
// or to kill it with SIGKILL part-way, as a crash would.
#pragma once

#include <chrono>
#include <csignal>
#include <functional>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

namespace duskmere::test {

// Runs `body` in a child and returns its exit status, or -1 when it was still
// running after `limit` (it is then killed).
inline int exit_status_within(const std::function<int()>& body, std::chrono::milliseconds limit) {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(body());
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs `body` over and over in a child and kills it with SIGKILL after `after`.
inline void kill_while_running(const std::function<void()>& body, std::chrono::microseconds after) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    for (;;) body();
  }
  std::this_thread::sleep_for(after);
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
}

}  // namespace duskmere::test
