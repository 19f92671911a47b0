// One command call as the bridge hands it over, and its answer.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "duskmere/frame/event_channel.hpp"
#include "duskmere/frame/runtime.hpp"

namespace duskmere::frame {

// Answers one page call exactly once, from any thread; later answers are ignored.
class Responder {
 public:
  using Sink = std::function<void(bool ok, std::string json_text)>;
  explicit Responder(Sink sink) : sink_(std::move(sink)) {}

  void resolve(std::string json_text) { answer(true, std::move(json_text)); }
  void reject(std::string json_text) { answer(false, std::move(json_text)); }
  // Rejects with a JSON string holding `message`.
  void reject_message(std::string_view message);
  bool answered() const { return answered_.load(); }

 private:
  void answer(bool ok, std::string json_text);
  Sink sink_;
  std::atomic<bool> answered_{false};
};

// One command call as the bridge hands it over.
struct Invocation {
  std::string name;
  nlohmann::json args = nlohmann::json::object();  // always an object
  std::shared_ptr<Responder> responder;
};

// What the host lends to command handlers.
struct AppContext {
  std::string identifier;  // application identifier (names the config folder)
  EventChannel* events = nullptr;
  Runtime* runtime = nullptr;
};

}  // namespace duskmere::frame
