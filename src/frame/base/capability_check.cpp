/*
 * Decides whether a page may run an operation, by testing its URL and the window and web-view
 * labels against a capability table. A page counts either as local or as a website, and a grant
 * entry serves one of the two, never both. check_operation goes from the denials to the entries
 * that apply, while check_command asks for a known origin alone. Matching treats a malformed URL
 * pattern as no match and reports nothing, so validate_table is where one surfaces as an error.
 */
#include "duskmere/frame/capability_check.hpp"

#include "duskmere/base/try.hpp"
#include "duskmere/frame/asset_origin.hpp"
#include "duskmere/frame/url.hpp"

namespace duskmere::frame {

namespace {

// Wildcard match where '*' matches any run of characters (and, when
// `question` is set, '?' matches one).
bool wildcard(std::string_view pattern, std::string_view text, bool question) {
  // star and mark remember the last '*' and where its run ends; on a mismatch the run grows by one
  // character and matching resumes behind the '*'. With "/a*c" and "/abcc", the first 'c' fits but
  // leaves text over, so the run grows from "b" to "bc" and the second 'c' ends the match.
  std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == text[t] || (question && pattern[p] == '?'))) {
      ++p, ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

struct UrlPattern {
  Url parts;  // scheme, host and port literal; path with '*' wildcards
};

std::expected<UrlPattern, std::string> parse_pattern(std::string_view pattern) {
  auto parsed = parse_url(pattern);
  if (!parsed) return std::unexpected("invalid URL pattern " + std::string(pattern) + ": " + parsed.error());
  // Hosts are later compared for equality, so a '*' in one could not stand for other hosts.
  if (parsed->host.empty() || parsed->host.find('*') != std::string::npos)
    return std::unexpected("invalid URL pattern " + std::string(pattern) + ": host must be literal");
  return UrlPattern{std::move(*parsed)};
}

bool fits(const GrantEntry& entry, bool local, std::string_view page_url) {
  if (entry.origin == OriginClass::local) return local;
  return !local && url_pattern_matches(entry.url_pattern, page_url);
}

}  // namespace

bool glob_matches(std::string_view pattern, std::string_view text) { return wildcard(pattern, text, true); }

std::expected<void, std::string> validate_url_pattern(std::string_view pattern) {
  DUSK_TRY(parse_pattern(pattern));
  return {};
}

// Query and fragment are not part of these patterns, so they match anything.
bool url_pattern_matches(std::string_view pattern, std::string_view url_text) {
  auto pat = parse_pattern(pattern);
  auto url = parse_url(url_text);
  if (!pat || !url) return false;
  return url->scheme == pat->parts.scheme && url->host == pat->parts.host && url->port == pat->parts.port &&
         wildcard(pat->parts.path, url->path, false);
}

// Labels and denials play no part here: one fitting website entry under any grant makes the page
// known.
std::optional<OriginClass> origin_class(const CapabilityTable& table, std::string_view page_url) {
  if (is_local_page(page_url)) return OriginClass::local;
  for (const auto& grant : table.grants)
    for (const auto& entry : grant.entries)
      if (entry.origin == OriginClass::website && url_pattern_matches(entry.url_pattern, page_url))
        return OriginClass::website;
  return std::nullopt;
}

// The pointers lead into table.grants, so the table must outlive the result with its grants
// unchanged. A returned list holds at least one entry.
std::optional<std::vector<const GrantEntry*>> check_operation(const CapabilityTable& table, std::string_view facility,
                                                              std::string_view operation, const CallSite& site) {
  const std::string key = std::string(facility) + ":" + std::string(operation);
  // A denial outranks grants: with "window:close" in the list, no grant for it is even looked at.
  for (const auto& denied : table.denied)
    if (denied == key) return std::nullopt;

  const bool local = is_local_page(site.page_url);
  std::vector<const GrantEntry*> matched;
  for (const auto& grant : table.grants) {
    if (grant.facility != facility || grant.operation != operation) continue;
    for (const auto& entry : grant.entries) {
      if (!fits(entry, local, site.page_url)) continue;
      bool label_ok = false;
      // One fitting pattern in either list is enough, and an entry with both lists empty applies
      // nowhere.
      for (const auto& w : entry.webviews) label_ok = label_ok || glob_matches(w, site.webview_label);
      for (const auto& w : entry.windows) label_ok = label_ok || glob_matches(w, site.window_label);
      if (label_ok) matched.push_back(&entry);
    }
  }
  if (matched.empty()) return std::nullopt;
  return matched;
}

bool check_command(const CapabilityTable& table, std::string_view page_url) {
  return origin_class(table, page_url).has_value();
}

std::expected<void, std::string> validate_table(const CapabilityTable& table) {
  for (const auto& grant : table.grants)
    for (const auto& entry : grant.entries) {
      if (entry.origin == OriginClass::website) DUSK_TRY(validate_url_pattern(entry.url_pattern));
      for (const auto& w : entry.windows)
        if (w.empty()) return std::unexpected("empty window pattern");
      // The table holds no operation scopes: a reference would name nothing,
      // and the facility would run without the limits it was meant to add.
      if (entry.scope)
        return std::unexpected("grant " + grant.facility + ":" + grant.operation + " names the unknown scope " +
                               *entry.scope);
    }
  return {};
}

}  // namespace duskmere::frame
