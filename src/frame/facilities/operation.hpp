// What a frame operation is handed, and the table the bridge finds it in.
// An operation sees nothing of the bridge beyond its call; what it needs of
// the window or of a facility it is given when it is added.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "duskmere/frame/app_manifest.hpp"
#include "duskmere/frame/responder.hpp"

namespace duskmere::frame {

using Reply = std::shared_ptr<Responder>;

// One call of a frame operation. It has passed the capability check.
struct OperationCall {
  nlohmann::json args;  // an object; the operation may take it over
  Reply reply;          // answers once, from any thread
  OriginClass origin;   // of the document that asked
};
using OpHandler = std::function<void(OperationCall& call)>;

// Answers with a JSON value (invalid UTF-8 in texts becomes U+FFFD).
void resolve_json(const Reply& reply, const nlohmann::json& value);

// Ends the process at once, flushing standard streams first (the window's
// close, process|exit).
[[noreturn]] void exit_now(int status);

class OperationTable {
 public:
  // Each call of a handler is checked to run on the GTK thread: handlers
  // touch window state, and they answer through the bridge.
  void add(std::string facility, std::string operation, OpHandler handler);
  // nullptr when the frame has no such operation.
  const OpHandler* find(const std::string& facility, const std::string& operation) const;

 private:
  std::map<std::pair<std::string, std::string>, OpHandler> handlers_;
};

}  // namespace duskmere::frame
