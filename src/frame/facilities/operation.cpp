#include "facilities/operation.hpp"

#include <cstdio>
#include <unistd.h>

#include "duskmere/frame/main_thread.hpp"

namespace duskmere::frame {

void resolve_json(const Reply& reply, const nlohmann::json& value) {
  reply->resolve(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void exit_now(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(status);
}

void OperationTable::add(std::string facility, std::string operation, OpHandler handler) {
  handlers_[{std::move(facility), std::move(operation)}] = [handler = std::move(handler)](OperationCall& call) {
    assert_main_thread();
    handler(call);
  };
}

const OpHandler* OperationTable::find(const std::string& facility, const std::string& operation) const {
  const auto it = handlers_.find({facility, operation});
  return it == handlers_.end() ? nullptr : &it->second;
}

}  // namespace duskmere::frame
