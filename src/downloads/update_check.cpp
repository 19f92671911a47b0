/*
 * Fetches the launcher's manifest, parses it and decides whether it offers a newer version. The
 * body is collected in memory and parsed only after the transfer succeeded. Errors carry a prefix
 * naming the step that failed.
 */
#include <set>

#include "duskmere/base/try.hpp"
#include "duskmere/downloads/http.hpp"
#include "duskmere/downloads/update.hpp"

namespace duskmere::downloads {

std::expected<LauncherUpdate, std::string> parse_update_manifest(std::string_view body) {
  std::set<std::string> keys;
  std::optional<std::string> duplicate;
  nlohmann::json value;
  try {
    value = nlohmann::json::parse(body, [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
      // The parser silently keeps one value of a repeated key, so repeats are caught here. Depth 1
      // means keys of the outermost object: {"url":"a","url":"b"} is refused, while the same key
      // inside a nested object is not counted.
      if (event == nlohmann::json::parse_event_t::key && depth == 1 && !keys.insert(parsed.get<std::string>()).second &&
          !duplicate)
        duplicate = parsed.get<std::string>();
      return true;
    });
  } catch (const nlohmann::json::exception& error) {
    std::string_view text = error.what();
    if (const auto close = text.find("] "); text.starts_with('[') && close != std::string_view::npos)
      text.remove_prefix(close + 2);
    return std::unexpected(std::string(text));
  }
  // Checked after parsing, so a syntax error further on is reported in preference to the
  // duplicate.
  if (duplicate && value.is_object()) return std::unexpected("duplicate field `" + *duplicate + "`");
  return read_launcher_update(value);
}

std::expected<std::optional<LauncherUpdate>, std::string> check_launcher_update(std::string_view manifest_url,
                                                                                 std::string_view own_version) {
  auto client = DUSK_TRY(HttpClient::make());
  std::string body;
  auto fetched = client.get(
      manifest_url,
      [](long status) -> std::expected<void, std::string> {
        if (status < 200 || status > 299) return std::unexpected("manifest HTTP " + status_text(status));
        return {};
      },
      [&](std::span<const char> data) -> std::expected<void, std::string> {
        body.append(data.data(), data.size());
        return {};
      });
  if (!fetched) {
    auto& failure = fetched.error();
    // A handler failure already says "manifest HTTP ..." and goes out without another prefix.
    switch (failure.stage) {
      case HttpFailure::Stage::request: return std::unexpected("fetch manifest: " + failure.text);
      case HttpFailure::Stage::body: return std::unexpected("parse manifest: " + failure.text);
      case HttpFailure::Stage::handler: return std::unexpected(std::move(failure.text));
    }
  }
  auto update = DUSK_TRY(base::with_context("parse manifest: ", parse_update_manifest(body)));
  // An empty optional is a successful check that found nothing newer, distinct from an error.
  if (!version_newer(version_tuple(update.version), version_tuple(own_version))) return std::nullopt;
  return update;
}

}  // namespace duskmere::downloads
