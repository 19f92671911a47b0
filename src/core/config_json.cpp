#include "duskmere/core/config_json.hpp"

#include <bitset>
#include <iterator>

#include "duskmere/base/json_record.hpp"
#include "duskmere/base/json_text.hpp"
#include "duskmere/base/utf8.hpp"

namespace duskmere::core {

namespace {

using Json = nlohmann::json;

// Any value but null is kept as it is, if the readers' nesting limit allows.
std::expected<void, std::string> read_tweaks(Config& record, const Json& value) {
  if (!base::within_nesting_limit(value, base::json_nesting_limit - 1))
    return std::unexpected(std::string("recursion limit exceeded"));
  if (value.is_null())
    record.tweaks.reset();
  else
    record.tweaks = value;
  return {};
}

template <auto Member>
constexpr base::JsonField<Config> text_field(std::string_view key) {
  return {key, false, base::read_member<Member, base::read_optional_text>, base::write_member<Member>};
}

constexpr base::JsonField<Config> fields[] = {
    text_field<&Config::client_dir>("client_dir"),
    text_field<&Config::realmlist_host>("realmlist_host"),
    text_field<&Config::remember_username>("remember_username"),
    text_field<&Config::kestrine_token>("kestrine_token"),
    text_field<&Config::client_version>("client_version"),
    {"tweaks", false, read_tweaks, base::write_member<&Config::tweaks>},
};
constexpr base::JsonRecordForm<Config> form{fields, base::ArrayLength::up_to_all, "a Config object or array"};

}  // namespace

std::expected<Config, std::string> config_from_json(const Json& value) { return base::read_json_record(value, form); }

std::expected<Config, std::string> config_from_text(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) return std::unexpected(std::string("byte order mark before the record"));
  if (!base::is_valid_utf8(text)) return std::unexpected(std::string("not valid UTF-8"));
  // The parser takes a NUL byte for the end of input; in JSON text it can only be an error.
  if (text.find('\0') != std::string_view::npos) return std::unexpected(std::string("NUL byte in the text"));

  // The parser keeps the last of two equal keys; a field named twice at the
  // top level must reject the record, so keys are watched as they arrive.
  std::bitset<std::size(fields)> seen;
  std::optional<std::string> problem;
  const Json::parser_callback_t watch = [&](int depth, Json::parse_event_t event, Json& parsed) {
    if (problem) return true;
    if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) &&
        depth >= base::json_nesting_limit) {
      problem = "recursion limit exceeded";
    } else if (event == Json::parse_event_t::key && depth == 1) {
      const auto& key = parsed.get_ref<const std::string&>();
      for (std::size_t i = 0; i < std::size(fields); ++i) {
        if (key != fields[i].key) continue;
        if (seen[i]) problem = "duplicate field `" + key + "`";
        seen[i] = true;
      }
    }
    return true;
  };
  const Json value = Json::parse(text, watch, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::unexpected(std::string("not a JSON document"));
  if (problem) return std::unexpected(*problem);
  return config_from_json(value);
}

std::string config_file_text(const Config& record) { return base::write_json_record<Config>(record, fields, 2); }

std::string config_compact_text(const Config& record) { return base::write_json_record<Config>(record, fields); }

}  // namespace duskmere::core
