#include <functional>
#include <memory>

#include "duskmere/frame/fs_operations.hpp"
#include "frame_state.hpp"

namespace duskmere::frame {

namespace {

using nlohmann::json;

// File work waits on the disk (or on whatever a picked folder holds), so it
// runs on the runtime's task workers and the window stays responsive; the
// answer goes back through the reply, which may be given from any thread.
using Operation = std::function<FsResult(const FsScope&, const json&)>;

// The arguments are moved into the job, never copied on the GTK thread: they
// may be as large as a message gets. The answer's script is made on the
// worker too.
OpHandler off_thread(Operation operation) {
  return [operation = std::move(operation)](State& s, json& args, const Reply& reply) {
    s.runtime.spawn([&scope = *s.fs_scope, operation, args = std::move(args), reply]() mutable {
      FsResult result = [&]() -> FsResult {
        try {
          return operation(scope, args);
        } catch (const std::exception& e) {
          return std::unexpected(std::string(e.what()));
        }
      }();
      args = nullptr;
      if (result)
        resolve_json(reply, *result);
      else
        reply->reject_message(result.error());
    });
  };
}

}  // namespace

void add_fs_operations(State& state) {
  // Lives as long as the process, like the frame state that refers to it.
  static FsLineReaders line_readers;
  state.add_operation("fs", "mkdir", off_thread(fs_mkdir));
  state.add_operation("fs", "read_dir", off_thread(fs_read_dir));
  state.add_operation("fs", "read_file", off_thread(fs_read_file));
  state.add_operation("fs", "read_text_file", off_thread(fs_read_text_file));
  state.add_operation("fs", "read_text_file_lines",
                      off_thread([](const FsScope& scope, const json& args) { return line_readers.open(scope, args); }));
  state.add_operation("fs", "read_text_file_lines_next",
                      off_thread([](const FsScope&, const json& args) { return line_readers.next(args); }));
  state.add_operation("fs", "exists", off_thread(fs_exists));
}

}  // namespace duskmere::frame
