/*
 * Turns a handler's result into one sink call; the atomic exchange lets only the first of racing
 * answers through.
 */
#include "duskmere/frame/responder.hpp"

namespace duskmere::frame {

void Responder::reject_message(std::string_view message) {
  reject(nlohmann::json(std::string(message)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void Responder::answer(bool ok, std::string json_text) {
  if (answered_.exchange(true)) return;
  sink_(ok, std::move(json_text));
}

}  // namespace duskmere::frame
