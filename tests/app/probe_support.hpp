// Runs the command probe as a child process and collects its output lines.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace duskmere::test {

struct ProbeRun {
  std::vector<std::string> lines;
  int exit_code = -1;
};

// `env` entries are set (or replace existing variables) for the child only.
ProbeRun run_probe(const std::vector<std::string>& args,
                   const std::vector<std::pair<std::string, std::string>>& env = {});

}  // namespace duskmere::test
