/*
 * Turns JSON into manifest entries and launcher updates, and progress, summary and update values
 * back into JSON text. Reading is driven by tables: a row joins a key, a required flag and a
 * reader for one member, a record form wraps the table, and base::read_json_record applies it. The
 * launcher update's rows also carry writers, so one table serves both directions. The progress and
 * summary records are only written here, from keys listed by hand.
 */
#include "duskmere/downloads/records.hpp"

#include <string>

#include "duskmere/base/json_record.hpp"
#include "duskmere/base/try.hpp"

namespace duskmere::downloads {
namespace {

using nlohmann::json;
using base::JsonField;
using base::read_member;
using base::read_text;

// Integers written without fraction or exponent only: the parser keeps those
// as integer kinds, everything else arrives as a float.
std::expected<std::uint64_t, std::string> read_size(const json& value) {
  // Tested first because is_number_integer() is true for unsigned values too: 9223372036854775808
  // taken as an int64_t would turn negative and be refused.
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer()) {
    const auto n = value.get<std::int64_t>();
    // The text `-0` arrives as a signed integer and passes as 0, while -5 is refused with its
    // value in the message.
    if (n >= 0) return static_cast<std::uint64_t>(n);
    return std::unexpected("invalid value: integer `" + std::to_string(n) + "`, expected u64");
  }
  // Takes strings, null and 3.0, and also 18446744073709551616: one past the u64 range, it is kept
  // by the parser as a float.
  return std::unexpected(base::invalid_type(value, "u64"));
}

// Only sha256 may be left out; the repair scan passes over entries whose digest is empty.
constexpr JsonField<ManifestEntry> entry_fields[] = {
    {"path", true, read_member<&ManifestEntry::path, read_text>},
    {"size", true, read_member<&ManifestEntry::size, read_size>},
    {"url", true, read_member<&ManifestEntry::url, read_text>},
    {"sha256", false, read_member<&ManifestEntry::sha256, read_text>},
};
constexpr base::JsonRecordForm<ManifestEntry> entry_form{entry_fields, base::ArrayLength::required_to_all,
                                                         "struct ManifestEntry"};

// Taking the member pointer as a template argument ties the reader and the writer of a row to the
// same member.
template <auto Member>
constexpr JsonField<LauncherUpdate> update_field(std::string_view key, bool required) {
  return {key, required, read_member<Member, read_text>, base::write_member<Member>};
}

constexpr JsonField<LauncherUpdate> update_fields[] = {
    update_field<&LauncherUpdate::version>("version", true),
    update_field<&LauncherUpdate::url>("url", true),
    update_field<&LauncherUpdate::sha256>("sha256", true),
    update_field<&LauncherUpdate::notes>("notes", false),
};
constexpr base::JsonRecordForm<LauncherUpdate> update_form{update_fields, base::ArrayLength::required_to_all,
                                                           "struct LauncherUpdate"};

}  // namespace

// Stops at the first entry that fails and returns no partial list. The index in the message counts
// from zero, so a fault in the third element reads "entry 2: ...".
std::expected<std::vector<ManifestEntry>, std::string> read_entries(const json& value) {
  if (!value.is_array()) return std::unexpected(base::invalid_type(value, "a sequence"));
  std::vector<ManifestEntry> entries;
  entries.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    entries.push_back(
        DUSK_TRY(base::with_context("entry " + std::to_string(i) + ": ", base::read_json_record(value[i], entry_form))));
  }
  return entries;
}

std::expected<LauncherUpdate, std::string> read_launcher_update(const json& value) {
  return base::read_json_record(value, update_form);
}

std::string to_json(const InstallProgress& p) {
  return base::json_object({{"index", p.index}, {"total_files", p.total_files}, {"file_path", p.file_path},
                            {"file_bytes", p.file_bytes}, {"file_size", p.file_size},
                            {"overall_bytes", p.overall_bytes}, {"overall_total", p.overall_total}});
}

std::string to_json(const RepairProgress& p) {
  return base::json_object({{"phase", p.phase}, {"index", p.index}, {"total", p.total}, {"file_path", p.file_path},
                            {"bad_count", p.bad_count}});
}

std::string to_json(const RepairSummary& s) {
  return base::json_object({{"scanned", s.scanned}, {"repaired", s.repaired},
                            {"bytes_downloaded", s.bytes_downloaded}, {"missing_or_bad", s.missing_or_bad}});
}

std::string to_json(const LauncherUpdate& u) { return base::write_json_record<LauncherUpdate>(u, update_fields); }

}  // namespace duskmere::downloads
