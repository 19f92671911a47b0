/*
 * Checks which pages may run what: a window operation needs a grant that fits both the window
 * label and the origin of the page, while a command is judged by origin. The tests build their
 * table with small_table, which returns a fresh one by value, so a test that adds a denial or a
 * scope changes only its own. The remaining tests cover table validation and the two pattern
 * matchers.
 */
#include <gtest/gtest.h>

#include "duskmere/frame/capability_check.hpp"

namespace {

using namespace duskmere::frame;

// The two operations differ in their grants on purpose: maximize leaves out the local origin, so a
// local page being refused it shows that being local is not enough.
CapabilityTable small_table() {
  const GrantEntry local{OriginClass::local, {}, {"main"}, {}, std::nullopt};
  const GrantEntry site{OriginClass::website, "https://example.org/**", {"main"}, {}, std::nullopt};
  CapabilityTable t;
  t.grants.push_back({"window", "toggle_maximize", {local, site}});
  t.grants.push_back({"window", "maximize", {site}});
  return t;
}

struct Case {
  const char* operation;
  const char* url;
  const char* window;
  bool accepted;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Case;
// without it a parameter would be printed as raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.operation << " from " << c.url << " in " << c.window; }

class Operation : public testing::TestWithParam<Case> {};

TEST_P(Operation, Check) {
  const auto& c = GetParam();
  const auto table = small_table();
  EXPECT_EQ(check_operation(table, "window", c.operation, {c.window, c.window, c.url}).has_value(), c.accepted)
      << c.operation << " from " << c.url << " in " << c.window;
}

INSTANTIATE_TEST_SUITE_P(
    Grants, Operation,
    testing::Values(Case{"maximize", "https://example.org/launcher/", "main", true},
                    Case{"maximize", "duskmere://localhost/index.html", "main", false},
                    Case{"toggle_maximize", "duskmere://localhost/", "main", true},
                    Case{"toggle_maximize", "https://example.org/launcher/", "main", true},
                    Case{"toggle_maximize", "https://EXAMPLE.org:443/any/path?q=1#f", "main", true},
                    Case{"toggle_maximize", "http://example.org/launcher/", "main", false},
                    Case{"toggle_maximize", "https://example.org:8443/launcher/", "main", false},
                    Case{"toggle_maximize", "https://other.example/launcher/", "main", false},
                    Case{"toggle_maximize", "https://example.org.evil.test/", "main", false},
                    Case{"toggle_maximize", "file:///home/player/index.html", "main", false},
                    Case{"toggle_maximize", "duskmere://localhost.evil/", "main", false},
                    Case{"toggle_maximize", "duskmere://localhost/", "second", false},
                    Case{"toggle_maximize", "not a url", "main", false},
                    Case{"set_title", "duskmere://localhost/", "main", false}));

// Neither a command name nor a window is passed in. The website is admitted because its URL fits a
// pattern that the table's grants hold.
TEST(Command, AdmittedByOriginClassAlone) {
  const auto table = small_table();
  EXPECT_TRUE(check_command(table, "duskmere://localhost/"));
  EXPECT_TRUE(check_command(table, "https://example.org/news"));
  EXPECT_FALSE(check_command(table, "http://127.0.0.1:8080/"));
  EXPECT_FALSE(check_command(table, "http://example.org/"));
  EXPECT_FALSE(check_command(table, "about:blank"));
}

TEST(Command, DeniedOperationWinsOverGrant) {
  auto table = small_table();
  // A denial is written as facility and operation joined by a colon. The same local call is
  // accepted in the cases above, so the refusal comes from this entry alone.
  table.denied.push_back("window:toggle_maximize");
  EXPECT_FALSE(check_operation(table, "window", "toggle_maximize", {"main", "main", "duskmere://localhost/"}));
}

TEST(Table, ScopeReferenceStopsTheBuild) {
  auto table = small_table();
  EXPECT_TRUE(validate_table(table).has_value());
  // Entry 1 is the grant for maximize. The table defines no scope of this name, and the error
  // names both the grant and the scope.
  table.grants[1].entries[0].scope = "scope-app";
  EXPECT_EQ(validate_table(table).error(), "grant window:maximize names the unknown scope scope-app");
}

// A glob has to cover the whole text, so "main" does not match "main2". In a URL pattern the star
// also runs across slashes, as in x/y. A pattern without a host or without a scheme is invalid.
TEST(Patterns, GlobAndUrlPattern) {
  EXPECT_TRUE(glob_matches("main", "main"));
  EXPECT_FALSE(glob_matches("main", "main2"));
  EXPECT_TRUE(glob_matches("ma*", "main"));
  EXPECT_TRUE(glob_matches("m?in", "main"));
  EXPECT_TRUE(url_pattern_matches("https://example.org/launcher/*", "https://example.org/launcher/x/y"));
  EXPECT_FALSE(url_pattern_matches("https://example.org/launcher/*", "https://example.org/other"));
  EXPECT_FALSE(validate_url_pattern("https:///**").has_value());
  EXPECT_FALSE(validate_url_pattern("no-scheme").has_value());
}

}  // namespace
