// Ways to make the stand-in misbehave, set at start or at run time.
#pragma once

#include <cstdint>
#include <expected>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

namespace duskmere::standin {

struct Faults {
  bool api_down = false;     // service requests: the connection drops before a body
  bool not_json = false;     // service requests: an HTML error page
  std::string auth_error;    // server API: every request refused with this text
  std::uint64_t slow_files = 0;  // client files at this many bytes a second; 0: full speed
  bool markup = false;       // markup in every text of every reply
  bool offer_update = false; // version.json names a newer launcher (when one is given)
  bool bad_update_digest = false;  // ...with a digest that is not the file's
};

// Reads the members that are present; the first one of a wrong kind is an error.
std::expected<void, std::string> apply_faults(Faults& faults, const nlohmann::json& changes);
nlohmann::ordered_json to_json(const Faults& faults);

// Shared between the request threads.
class FaultSwitch {
 public:
  Faults get() const {
    std::lock_guard lock(mutex_);
    return faults_;
  }
  std::expected<void, std::string> change(const nlohmann::json& changes) {
    std::lock_guard lock(mutex_);
    Faults next = faults_;
    auto ok = apply_faults(next, changes);
    if (ok) faults_ = std::move(next);
    return ok;
  }
  void set(Faults faults) {
    std::lock_guard lock(mutex_);
    faults_ = std::move(faults);
  }

 private:
  mutable std::mutex mutex_;
  Faults faults_;
};

}  // namespace duskmere::standin
