// The process facility: ending this run, or starting it again.
#include <climits>

#include "duskmere/base/posix.hpp"
#include "facilities/facilities.hpp"

namespace duskmere::frame {

namespace {

void op_exit(OperationCall& call) {
  const auto& args = call.args;
  const auto code = args.find("code");
  int status = 0;
  if (code != args.end() && !code->is_null()) {
    if (!code->is_number_integer() || *code < INT_MIN || *code > INT_MAX)
      return call.reply->reject_message("invalid args for process|exit: code must be an integer");
    status = code->get<int>();
  }
  exit_now(status);
}

// Starts the running executable again, with no arguments, then ends this run.
void op_restart(OperationCall& call) {
  const auto exe = base::current_exe();
  if (!exe) return call.reply->reject_message("cannot find the running executable");
  if (auto started = base::spawn_detached(exe->native(), {}); !started)
    return call.reply->reject_message("failed to restart: " + started.error().text());
  exit_now(0);
}

}  // namespace

void add_process_operations(OperationTable& operations) {
  operations.add("process", "exit", op_exit);
  operations.add("process", "restart", op_restart);
}

}  // namespace duskmere::frame
