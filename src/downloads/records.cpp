#include "duskmere/downloads/records.hpp"

#include <string>

namespace duskmere::downloads {
namespace {

using nlohmann::json;

std::string kind_of(const json& value) {
  switch (value.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned: return "integer `" + value.dump() + "`";
    case json::value_t::number_float: return "floating point `" + value.dump() + "`";
    case json::value_t::string: return "string " + value.dump();
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
    default: return "value";
  }
}

std::string invalid_type(const json& value, std::string_view expected) {
  return "invalid type: " + kind_of(value) + ", expected " + std::string(expected);
}

std::expected<std::string, std::string> text_of(const json& value) {
  if (!value.is_string()) return std::unexpected(invalid_type(value, "a string"));
  return value.get<std::string>();
}

// Integers written without fraction or exponent only: the parser keeps those
// as integer kinds, everything else arrives as a float.
std::expected<std::uint64_t, std::string> size_of(const json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer()) {
    const auto n = value.get<std::int64_t>();
    if (n >= 0) return static_cast<std::uint64_t>(n);
    return std::unexpected("invalid value: integer `" + std::to_string(n) + "`, expected u64");
  }
  return std::unexpected(invalid_type(value, "u64"));
}

// Record fields in order: each reader fills one field from one JSON value.
template <class Record>
struct Field {
  const char* key;
  bool required;
  std::expected<void, std::string> (*read)(Record&, const json&);
};

template <class Record, std::size_t N>
std::expected<Record, std::string> read_record(const json& value, const Field<Record> (&fields)[N],
                                               std::string_view expected) {
  Record record{};
  std::size_t required = 0;
  for (const auto& field : fields) required += field.required ? 1 : 0;
  if (value.is_object()) {
    for (const auto& field : fields) {
      const auto found = value.find(field.key);
      if (found == value.end()) {
        if (field.required) return std::unexpected("missing field `" + std::string(field.key) + "`");
        continue;
      }
      if (auto read = field.read(record, *found); !read) return std::unexpected(read.error());
    }
    return record;
  }
  if (value.is_array()) {
    if (value.size() < required || value.size() > N)
      return std::unexpected("invalid length " + std::to_string(value.size()) + ", expected " + std::to_string(required) +
                             " or " + std::to_string(N) + " elements");
    for (std::size_t i = 0; i < value.size(); ++i)
      if (auto read = fields[i].read(record, value[i]); !read) return std::unexpected(read.error());
    return record;
  }
  return std::unexpected(invalid_type(value, expected));
}

#define DUSK_TEXT_FIELD(Record, member)                                   \
  [](Record& r, const json& v) -> std::expected<void, std::string> {      \
    auto text = text_of(v);                                               \
    if (!text) return std::unexpected(text.error());                     \
    r.member = std::move(*text);                                          \
    return {};                                                            \
  }

const Field<ManifestEntry> entry_fields[] = {
    {"path", true, DUSK_TEXT_FIELD(ManifestEntry, path)},
    {"size", true,
     [](ManifestEntry& r, const json& v) -> std::expected<void, std::string> {
       auto size = size_of(v);
       if (!size) return std::unexpected(size.error());
       r.size = *size;
       return {};
     }},
    {"url", true, DUSK_TEXT_FIELD(ManifestEntry, url)},
    {"sha256", false, DUSK_TEXT_FIELD(ManifestEntry, sha256)},
};

const Field<LauncherUpdate> update_fields[] = {
    {"version", true, DUSK_TEXT_FIELD(LauncherUpdate, version)},
    {"url", true, DUSK_TEXT_FIELD(LauncherUpdate, url)},
    {"sha256", true, DUSK_TEXT_FIELD(LauncherUpdate, sha256)},
    {"notes", false, DUSK_TEXT_FIELD(LauncherUpdate, notes)},
};

#undef DUSK_TEXT_FIELD

}  // namespace

std::expected<std::vector<ManifestEntry>, std::string> read_entries(const json& value) {
  if (!value.is_array()) return std::unexpected(invalid_type(value, "a sequence"));
  std::vector<ManifestEntry> entries;
  entries.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    auto entry = read_record(value[i], entry_fields, "struct ManifestEntry");
    if (!entry) return std::unexpected("entry " + std::to_string(i) + ": " + entry.error());
    entries.push_back(std::move(*entry));
  }
  return entries;
}

std::expected<LauncherUpdate, std::string> read_launcher_update(const json& value) {
  return read_record(value, update_fields, "struct LauncherUpdate");
}

std::string to_json(const InstallProgress& p) {
  return nlohmann::ordered_json{{"index", p.index},
                                {"total_files", p.total_files},
                                {"file_path", p.file_path},
                                {"file_bytes", p.file_bytes},
                                {"file_size", p.file_size},
                                {"overall_bytes", p.overall_bytes},
                                {"overall_total", p.overall_total}}
      .dump();
}

std::string to_json(const RepairProgress& p) {
  return nlohmann::ordered_json{{"phase", p.phase},
                                {"index", p.index},
                                {"total", p.total},
                                {"file_path", p.file_path},
                                {"bad_count", p.bad_count}}
      .dump();
}

std::string to_json(const RepairSummary& s) {
  return nlohmann::ordered_json{{"scanned", s.scanned},
                                {"repaired", s.repaired},
                                {"bytes_downloaded", s.bytes_downloaded},
                                {"missing_or_bad", s.missing_or_bad}}
      .dump();
}

std::string to_json(const LauncherUpdate& u) {
  return nlohmann::ordered_json{{"version", u.version}, {"url", u.url}, {"sha256", u.sha256}, {"notes", u.notes}}
      .dump();
}

}  // namespace duskmere::downloads
