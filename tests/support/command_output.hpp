// What a shell command prints on stdout, for tests and benchmarks that ask
// X tools (xdotool, xprop, xwininfo) about windows.
#pragma once

#include <cstdio>
#include <string>

namespace duskmere::test {

inline std::string command_output(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  pclose(pipe);
  return out;
}

}  // namespace duskmere::test
