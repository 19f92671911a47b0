/*
 * Builds the application's manifest from the embedded assets and pins what it promises: identity,
 * window, page files and the capability table. The tests share one manifest and put page addresses
 * to its table through the same calls, which first sort an address into an origin class and then
 * accept or refuse an operation for it. The expected counts and flags are exact, so a change to
 * the grants has to be matched here.
 */
#include <gtest/gtest.h>

#include "duskmere/build_config.hpp"
#include "duskmere/frame/capability_check.hpp"
#include "duskmere/frame/assets.hpp"
#include "duskmere/frame/url.hpp"
#include "duskmere/manifest/app_manifest.hpp"
#include "duskmere/manifest/embedded_assets.hpp"

namespace {

using namespace duskmere;

const frame::AppManifest& manifest() {
  // Built on the first call and kept for the later ones; value() insists that the build succeeded.
  static const frame::AppManifest m = manifest::build_app_manifest(manifest::embedded_assets()).value();
  return m;
}

TEST(AppManifest, IdentityAndWindow) {
  const auto& m = manifest();
  EXPECT_EQ(m.product_name, "Duskmere");
  EXPECT_EQ(m.window.title, m.product_name);
  EXPECT_EQ(m.package.name, m.product_name);
  // The package's numbers spell the version the page and the probe report.
  EXPECT_EQ(std::to_string(m.package.version.major) + "." + std::to_string(m.package.version.minor) + "." +
                std::to_string(m.package.version.patch),
            m.version);
  EXPECT_EQ(m.package.description, "Duskmere launcher");
  EXPECT_EQ(m.package.authors.size(), 1u);
  EXPECT_TRUE(m.identifier.ends_with(".duskmere"));
  EXPECT_EQ(m.window.label, "main");
  // The window opens on the website's launcher page, which the table admits
  // as the website and lets call the launcher's commands.
  const auto start = frame::parse_url(m.window.start_url);
  // Stops the test here on an unparsable address, since the lines below dereference the result.
  ASSERT_TRUE(start);
  EXPECT_EQ(start->scheme, "https");
  EXPECT_EQ(start->path, "/launcher/");
  EXPECT_EQ(frame::origin_class(m.capabilities, m.window.start_url), frame::OriginClass::website);
  EXPECT_TRUE(frame::check_command(m.capabilities, m.window.start_url));
  // The real host is only a prefix of this one, so a check that compared beginnings would wrongly
  // accept it.
  EXPECT_FALSE(frame::check_command(m.capabilities, "https://" + start->host + ".evil.test/launcher/"));
  EXPECT_EQ(m.window.width, 1100.0);
  EXPECT_EQ(m.window.height, 720.0);
  EXPECT_EQ(m.window.min_width, 700.0);
  EXPECT_EQ(m.window.min_height, 520.0);
  EXPECT_FALSE(m.window.max_width.has_value());
  EXPECT_TRUE(m.window.centered);
  EXPECT_FALSE(m.window.decorations);
  EXPECT_FALSE(m.content_security_policy.has_value());
  EXPECT_EQ(m.icon.width, 32u);
  EXPECT_EQ(m.icon.height, 32u);
  // 32 x 32 pixels at 4 bytes each make 4096.
  EXPECT_EQ(m.icon.rgba.size(), 4096u);
  EXPECT_EQ(m.bridge_scripts.size(), 5u);
}

TEST(AppManifest, EmbedsThePageFiles) {
  bool index = false;
  for (const auto& asset : manifest().assets) {
    EXPECT_TRUE(asset.path == "/index.html" || asset.path == "/style.css" || asset.path == "/app.js") << asset.path;
    EXPECT_FALSE(asset.brotli.empty());
    // The path check in this loop would also pass for an empty list, so the index page's presence
    // is recorded separately.
    index = index || asset.path == "/index.html";
  }
  EXPECT_TRUE(index);
}

TEST(AppManifest, EmbeddedPageDecodes) {
  auto found = frame::find_asset(manifest::embedded_assets(), "/");
  // Both layers must hold a value: the lookup's own result and the asset inside it. The path "/"
  // has to lead to the index page.
  ASSERT_TRUE(found && *found);
  EXPECT_NE((*found)->body.find("<title>Duskmere</title>"), std::string::npos);
}

TEST(CapabilityTable, Entries) {
  const auto& t = manifest().capabilities;
  EXPECT_EQ(t.grants.size(), 109u);
  EXPECT_TRUE(t.denied.empty());
  ASSERT_EQ(t.facility_scopes.size(), 1u);
  EXPECT_EQ(t.facility_scopes[0].facility, "fs");
  EXPECT_TRUE(t.facility_scopes[0].allow.empty());
  EXPECT_TRUE(t.facility_scopes[0].deny.empty());
  std::size_t website_only = 0;
  for (const auto& g : t.grants) {
    for (const auto& e : g.entries) {
      // Compares the whole list, so an entry that also named a second window would fail.
      EXPECT_EQ(e.windows, std::vector<std::string>{"main"});
      EXPECT_TRUE(e.webviews.empty());
      EXPECT_FALSE(e.scope.has_value());
    }
    // A grant with a single entry serves one origin class only. Such grants must belong to the
    // website and be one of the two operations named below; the count after the loop keeps a third
    // from slipping in.
    if (g.entries.size() == 1) {
      ++website_only;
      EXPECT_EQ(g.entries[0].origin, frame::OriginClass::website);
      EXPECT_TRUE(g.operation == "maximize" || g.operation == "unmaximize");
    }
  }
  EXPECT_EQ(website_only, 2u);
}

// One request to the table and the expected verdict. The address is a std::string because many
// rows build it from the configured website host.
struct Call {
  const char* facility;
  const char* operation;
  std::string url;
  const char* window;
  bool accepted;
};

// GoogleTest finds this by argument-dependent lookup and prints a failing row as text instead of
// raw bytes.
void PrintTo(const Call& c, std::ostream* os) { *os << c.facility << ":" << c.operation << " from " << c.url << " in " << c.window; }

class LauncherGrants : public testing::TestWithParam<Call> {};

TEST_P(LauncherGrants, Check) {
  const auto& c = GetParam();
  // The window's name fills the first two caller fields, so a row cannot tell them apart.
  EXPECT_EQ(frame::check_operation(manifest().capabilities, c.facility, c.operation, {c.window, c.window, c.url})
                .has_value(),
            c.accepted)
      << c.facility << ":" << c.operation << " from " << c.url;
}

// Has no trailing slash, so each row appends a path that starts with one.
const std::string site = "https://" + std::string(build::website_host);

// Several rows differ from an accepted one in a single respect. maximize passes from the website
// but not from the local page, which has toggle_maximize instead; close is refused over plain http
// on the website's own host, and from a window other than "main".
INSTANTIATE_TEST_SUITE_P(
    Launcher, LauncherGrants,
    testing::Values(Call{"window", "maximize", site + "/launcher/", "main", true},
                    Call{"window", "unmaximize", site + "/news/today", "main", true},
                    Call{"window", "maximize", "duskmere://localhost/", "main", false},
                    Call{"window", "toggle_maximize", "duskmere://localhost/", "main", true},
                    Call{"window", "start_dragging", site + "/launcher/", "main", true},
                    Call{"window", "close", "http://" + std::string(build::website_host) + "/launcher/", "main", false},
                    Call{"window", "close", "https://other.example/", "main", false},
                    Call{"window", "close", "file:///tmp/index.html", "main", false},
                    Call{"window", "close", "duskmere://localhost/", "popup", false},
                    Call{"dialog", "message", "duskmere://localhost/", "main", true},
                    Call{"dialog", "confirm", "duskmere://localhost/", "main", false},
                    Call{"opener", "open_url", site + "/launcher/", "main", true},
                    Call{"opener", "open_path", "duskmere://localhost/", "main", false},
                    Call{"opener", "execute", "duskmere://localhost/", "main", false},
                    Call{"fs", "read_file", "duskmere://localhost/", "main", true},
                    Call{"fs", "write_file", "duskmere://localhost/", "main", false},
                    Call{"fs", "remove", "duskmere://localhost/", "main", false},
                    Call{"process", "restart", site + "/", "main", true},
                    Call{"window", "set_title", "duskmere://localhost/", "main", false}));

// check_command takes no facility or operation: the address alone decides, so the local page and
// the https website pass while another host, or the same host over http, does not.
TEST(LauncherCommands, RefusedFromForeignOrigins) {
  const auto& t = manifest().capabilities;
  EXPECT_TRUE(frame::check_command(t, "duskmere://localhost/index.html"));
  EXPECT_TRUE(frame::check_command(t, site + "/launcher/"));
  EXPECT_FALSE(frame::check_command(t, "http://127.0.0.1:8080/"));
  EXPECT_FALSE(frame::check_command(t, "http://" + std::string(build::website_host) + "/launcher/"));
}

TEST(CapabilityTable, WebsiteHostWithPortIsItsOwnOrigin) {
  // Uses a table made for a host with an explicit port, independent of the host configured for the
  // build.
  const auto t = manifest::capability_table("127.0.0.1:8443");
  ASSERT_TRUE(frame::validate_table(t));
  EXPECT_EQ(frame::origin_class(t, "https://127.0.0.1:8443/launcher/"), frame::OriginClass::website);
  // Without a written port https means 443, which is a different origin from 8443.
  EXPECT_FALSE(frame::origin_class(t, "https://127.0.0.1/launcher/").has_value());
  EXPECT_FALSE(frame::origin_class(t, "https://127.0.0.1:8444/launcher/").has_value());
  EXPECT_FALSE(frame::origin_class(t, "http://127.0.0.1:8443/launcher/").has_value());
  // The grants follow the port as well: maximize, which only the website may call, is accepted
  // from this origin.
  EXPECT_TRUE(frame::check_operation(t, "window", "maximize", {"main", "main", "https://127.0.0.1:8443/"}));
}

}  // namespace
