// The capability check: whether a call from a page may run, judged by the
// capability table and the page's address.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "duskmere/frame/app_manifest.hpp"

namespace duskmere::frame {

// Origin class of a page address for a table: local page, website page (the
// address matches a website grant's URL pattern), or neither.
std::optional<OriginClass> origin_class(const CapabilityTable& table, std::string_view page_url);

// "https://host/**"-style URL pattern (WHATWG URL Pattern semantics for the forms
// the table uses: literal scheme and host, default port, '*' wildcards in the path).
bool url_pattern_matches(std::string_view pattern, std::string_view url);
// A pattern that does not parse makes the table unusable.
std::expected<void, std::string> validate_url_pattern(std::string_view pattern);

// Glob with '*' and '?' (window and web-view labels).
bool glob_matches(std::string_view pattern, std::string_view text);

struct CallSite {
  std::string_view window_label;
  std::string_view webview_label;
  std::string_view page_url;
};

// Frame operation: accepted with the grant entries that matched, or refused.
std::optional<std::vector<const GrantEntry*>> check_operation(const CapabilityTable& table,
                                                              std::string_view facility,
                                                              std::string_view operation,
                                                              const CallSite& site);

// Application command: admitted by the origin class of the page alone.
bool check_command(const CapabilityTable& table, std::string_view page_url);

// Checks every pattern of a table (used when the manifest is built).
std::expected<void, std::string> validate_table(const CapabilityTable& table);

}  // namespace duskmere::frame
