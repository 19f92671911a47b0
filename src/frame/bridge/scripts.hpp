// The bridge scripts' texts (src/frame/bridge/scripts/*.js, embedded at build time)
// and the constants they are called with.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace duskmere::frame::scripts {

namespace source {
std::string_view bridge();
std::string_view channel();
std::string_view dialog();
std::string_view fs();
std::string_view process();
std::string_view opener();
}  // namespace source

// Names of the document events between the page's bridge and the channel script.
inline constexpr std::string_view call_event = "duskmere:call";
inline constexpr std::string_view answer_event = "duskmere:answer";
inline constexpr std::string_view event_event = "duskmere:event";

// A script file is one function expression; this calls it with `settings`.
std::string called_with(std::string_view source, const nlohmann::json& settings);

}  // namespace duskmere::frame::scripts
