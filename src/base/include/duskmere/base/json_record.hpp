// Records read from JSON by a table of their fields: as an object (fields by
// key, other keys ignored) or as an array (fields by position), and written
// back as an object in table order.
#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "duskmere/base/json_text.hpp"
#include "duskmere/base/try.hpp"

namespace duskmere::base {

template <class Record>
struct JsonField {
  std::string_view key;
  bool required;  // a missing key, or an array too short for it, rejects the record
  std::expected<void, std::string> (*read)(Record&, const nlohmann::json&);
  void (*write)(JsonObjectWriter&, std::string_view key, const Record&) = nullptr;
};

// How many elements the array form may have.
enum class ArrayLength {
  up_to_all,        // 0 to all fields: "invalid length 7, expected at most 6 elements"
  all,              // exactly all: "invalid length 9, expected an array of 10 elements"
  required_to_all,  // the required fields to all: "invalid length 2, expected 3 or 4 elements"
};

template <class Record>
struct JsonRecordForm {
  std::span<const JsonField<Record>> fields;
  ArrayLength array_length;
  std::string_view expected;  // names the record in a wrong-kind message: "struct ManifestEntry"
};

namespace json_record_detail {

std::optional<std::string> length_problem(std::size_t length, std::size_t required, std::size_t all, ArrayLength rule);

template <class>
struct member_of;
template <class Record, class Type>
struct member_of<Type Record::*> {
  using record = Record;
};

}  // namespace json_record_detail

template <class Record>
std::expected<Record, std::string> read_json_record(const nlohmann::json& value, const JsonRecordForm<Record>& form) {
  Record record{};
  if (value.is_object()) {
    for (const auto& field : form.fields) {
      const auto found = value.find(field.key);
      if (found != value.end())
        DUSK_TRY(field.read(record, *found));
      else if (field.required)
        return std::unexpected("missing field `" + std::string(field.key) + "`");
    }
    return record;
  }
  if (value.is_array()) {
    std::size_t required = 0;
    for (const auto& field : form.fields) required += field.required ? 1 : 0;
    if (auto problem = json_record_detail::length_problem(value.size(), required, form.fields.size(), form.array_length))
      return std::unexpected(std::move(*problem));
    for (std::size_t i = 0; i < value.size(); ++i) DUSK_TRY(form.fields[i].read(record, value[i]));
    return record;
  }
  return std::unexpected(invalid_type(value, form.expected));
}

// Every field that has a writer, in table order.
template <class Record>
std::string write_json_record(const Record& record, std::span<const JsonField<Record>> fields, int indent = -1) {
  JsonObjectWriter writer(indent);
  for (const auto& field : fields)
    if (field.write) field.write(writer, field.key, record);
  return writer.finish();
}

// Value readers; the error is the reader message.
std::expected<std::string, std::string> read_text(const nlohmann::json& value);
std::expected<std::optional<std::string>, std::string> read_optional_text(const nlohmann::json& value);  // null: absent
std::expected<std::optional<bool>, std::string> read_optional_flag(const nlohmann::json& value);         // null: absent

// A field reader from a member and a value reader: &read_member<&Config::client_dir, read_optional_text>.
template <auto Member, auto Reader>
std::expected<void, std::string> read_member(typename json_record_detail::member_of<decltype(Member)>::record& record,
                                             const nlohmann::json& value) {
  record.*Member = DUSK_TRY(Reader(value));
  return {};
}

// A field writer for a member of any kind JsonMember takes: &write_member<&Config::tweaks>.
template <auto Member>
void write_member(JsonObjectWriter& writer, std::string_view key,
                  const typename json_record_detail::member_of<decltype(Member)>::record& record) {
  writer.add({key, record.*Member});
}

}  // namespace duskmere::base
