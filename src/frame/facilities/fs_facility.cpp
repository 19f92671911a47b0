// The file-system facility: reads and folder work inside the scope that the
// capability table, the player's picks and drops allow.
#include <functional>

#include "duskmere/frame/fs_operations.hpp"
#include "facilities/facilities.hpp"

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
OpHandler off_thread(const FsScope& scope, Runtime& runtime, Operation operation) {
  return [&scope, &runtime, operation = std::move(operation)](OperationCall& call) {
    runtime.spawn([&scope, operation, args = std::move(call.args), reply = call.reply]() mutable {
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

void add_fs_operations(OperationTable& operations, const FsScope& scope, Runtime& runtime) {
  // Lives as long as the process, like the scope it reads in.
  static FsLineReaders line_readers;
  auto add = [&](const char* name, Operation operation) {
    operations.add("fs", name, off_thread(scope, runtime, std::move(operation)));
  };
  add("mkdir", fs_mkdir);
  add("read_dir", fs_read_dir);
  add("read_file", fs_read_file);
  add("read_text_file", fs_read_text_file);
  add("read_text_file_lines", [](const FsScope& scope, const json& args) { return line_readers.open(scope, args); });
  add("read_text_file_lines_next", [](const FsScope&, const json& args) { return line_readers.next(args); });
  add("exists", fs_exists);
}

}  // namespace duskmere::frame
