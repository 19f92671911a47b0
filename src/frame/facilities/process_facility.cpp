#include <climits>
#include <unistd.h>

#include "duskmere/base/posix.hpp"
#include "frame_state.hpp"

namespace duskmere::frame {

namespace {

using nlohmann::json;

void op_exit(State&, const json& args, const Reply& reply) {
  const auto code = args.find("code");
  int status = 0;
  if (code != args.end() && !code->is_null()) {
    if (!code->is_number_integer() || *code < INT_MIN || *code > INT_MAX)
      return reply->reject_message("invalid args for process|exit: code must be an integer");
    status = code->get<int>();
  }
  exit_now(status);
}

// Starts the running executable again, with no arguments, then ends this run.
void op_restart(State&, const json&, const Reply& reply) {
  const auto exe = base::current_exe();
  if (!exe) return reply->reject_message("cannot find the running executable");
  if (auto started = base::spawn_detached(exe->native(), {}); !started)
    return reply->reject_message("failed to restart: " + started.error().text());
  exit_now(0);
}

}  // namespace

void add_process_operations(State& state) {
  state.add_operation("process", "exit", op_exit);
  state.add_operation("process", "restart", op_restart);
}

}  // namespace duskmere::frame
