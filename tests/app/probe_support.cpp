/*
 * Runs the command probe as a child process and returns its exit code and standard output split
 * into lines. The child gets the test's own environment with the given pairs laid over it. Its
 * output is read from a pipe until the end, and only then is the child waited for.
 */
#include "probe_support.hpp"

#include <cstring>
#include <map>
#include <sstream>
#include <stdexcept>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace duskmere::test {

ProbeRun run_probe(const std::vector<std::string>& args,
                   const std::vector<std::pair<std::string, std::string>>& env) {
  // Keyed by name, so a given pair replaces the inherited variable instead of standing beside it.
  std::map<std::string, std::string> vars;
  for (char** e = environ; *e; ++e) {
    const char* eq = std::strchr(*e, '=');
    if (eq) vars[std::string(*e, static_cast<std::size_t>(eq - *e))] = eq + 1;
  }
  for (const auto& [k, v] : env) vars[k] = v;
  std::vector<std::string> env_text;
  for (const auto& [k, v] : vars) env_text.push_back(k + "=" + v);
  std::vector<char*> envp;
  // The pointers refer into env_text, which must not grow from here on. argv_text is likewise
  // complete before its pointers are taken.
  for (auto& s : env_text) envp.push_back(s.data());
  envp.push_back(nullptr);

  std::vector<std::string> argv_text{COMMAND_PROBE};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& s : argv_text) argv.push_back(s.data());
  argv.push_back(nullptr);

  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  pid_t pid;
  const int err = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // While the parent held this write end open, the read loop would never see the end of the
  // output.
  close(fds[1]);
  if (err != 0) {
    close(fds[0]);
    throw std::runtime_error("cannot start the command probe");
  }

  std::string out;
  char buffer[4096];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    out.append(buffer, static_cast<std::size_t>(n));
  }
  close(fds[0]);

  ProbeRun run;
  int status = 0;
  // Waiting before reading could deadlock: a child that fills the pipe blocks until someone reads.
  waitpid(pid, &status, 0);
  // A child ended by a signal has no exit code and is reported as -1.
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) run.lines.push_back(line);
  return run;
}

}  // namespace duskmere::test
