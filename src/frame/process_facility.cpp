/*
 * Ends or restarts the process on a page's request. Both operations answer only to refuse, because
 * exit_now ends the run before a reply could be sent, so on success the page's promise stays open.
 */
#include <climits>
#include <unistd.h>

#include "frame_state.hpp"

namespace duskmere::frame {

namespace {

using nlohmann::json;

void op_exit(State&, const json& args, const Reply& reply) {
  const auto code = args.find("code");
  int status = 0;
  if (code != args.end() && !code->is_null()) {
    // The range is tested on the JSON value, before get<int> narrows it: 4294967296 would
    // otherwise become status 0.
    if (!code->is_number_integer() || *code < INT_MIN || *code > INT_MAX)
      return reply->reject_message("invalid args for process|exit: code must be an integer");
    status = code->get<int>();
  }
  exit_now(status);
}

// Starts the running executable again, with no arguments, then ends this run.
void op_restart(State&, const json&, const Reply& reply) {
  gchar* exe = g_file_read_link("/proc/self/exe", nullptr);
  if (!exe) return reply->reject_message("cannot find the running executable");
  gchar* argv[] = {exe, nullptr};
  GError* error = nullptr;
  const gboolean started =
      g_spawn_async(nullptr, argv, nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, &error);
  g_free(exe);
  if (!started) {
    // The text is copied first, since g_error_free also frees error->message.
    const std::string message = std::string("failed to restart: ") + error->message;
    g_error_free(error);
    return reply->reject_message(message);
  }
  exit_now(0);
}

}  // namespace

void add_process_operations(State& state) {
  state.add_operation("process", "exit", op_exit);
  state.add_operation("process", "restart", op_restart);
}

}  // namespace duskmere::frame
