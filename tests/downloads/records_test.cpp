// Reading entries and update records, writing payloads, versions, status texts.
#include <gtest/gtest.h>

#include "duskmere/downloads/http.hpp"
#include "duskmere/downloads/records.hpp"
#include "duskmere/downloads/update.hpp"

namespace dl = duskmere::downloads;
using nlohmann::json;

namespace {

// The size spans the full u64 range, unknown keys such as mtime are ignored, and a missing sha256
// becomes empty text. The array form takes its fields by position, with the digest as an optional
// fourth.
TEST(ReadEntries, ObjectAndArrayForms) {
  auto entries = dl::read_entries(json::parse(R"([
    {"path": "Data/a.mpq", "size": 18446744073709551615, "url": "http://h/a", "sha256": "ab", "mtime": 5},
    {"path": "b", "size": 0, "url": "u"},
    ["c", 3, "http://h/c"],
    ["d", 4, "http://h/d", "ff"]
  ])"));
  ASSERT_TRUE(entries) << entries.error();
  ASSERT_EQ(entries->size(), 4u);
  EXPECT_EQ((*entries)[0].path, "Data/a.mpq");
  EXPECT_EQ((*entries)[0].size, 18446744073709551615ull);
  EXPECT_EQ((*entries)[0].sha256, "ab");
  EXPECT_EQ((*entries)[1].sha256, "");
  EXPECT_EQ((*entries)[2].url, "http://h/c");
  EXPECT_EQ((*entries)[2].sha256, "");
  EXPECT_EQ((*entries)[3].sha256, "ff");
  EXPECT_TRUE(dl::read_entries(json::array())->empty());
}

TEST(ReadEntries, RefusedElements) {
  // A null message means that just the refusal is checked: 18446744073709551616 is one above the
  // u64 maximum, which the JSON parser can't hold as an integer.
  const struct {
    const char* element;
    const char* message;
  } cases[] = {
      {R"({"path": "a", "size": 1, "url": "u", "sha256": null})", "entry 0: invalid type: null, expected a string"},
      {R"({"path": "a", "size": 1.0, "url": "u"})", "entry 0: invalid type: floating point `1.0`, expected u64"},
      {R"({"path": "a", "size": -1, "url": "u"})", "entry 0: invalid value: integer `-1`, expected u64"},
      {R"({"path": "a", "size": 1e3, "url": "u"})", "entry 0: invalid type: floating point `1000.0`, expected u64"},
      {R"({"path": "a", "size": 18446744073709551616, "url": "u"})", nullptr},
      {R"({"path": "a", "size": "1", "url": "u"})", "entry 0: invalid type: string \"1\", expected u64"},
      {R"({"path": "a", "size": 1})", "entry 0: missing field `url`"},
      {R"({"Path": "a", "size": 1, "url": "u"})", "entry 0: missing field `path`"},
      {R"({"path": null, "size": 1, "url": "u"})", "entry 0: invalid type: null, expected a string"},
      {R"(["a", 1])", "entry 0: invalid length 2, expected 3 or 4 elements"},
      {R"(["a", 1, "u", "h", "x"])", "entry 0: invalid length 5, expected 3 or 4 elements"},
      {R"("a")", "entry 0: invalid type: string \"a\", expected struct ManifestEntry"},
  };
  for (const auto& c : cases) {
    // Each element is wrapped in a list of its own, hence "entry 0" in the expected messages.
    auto entries = dl::read_entries(json::array({json::parse(c.element)}));
    ASSERT_FALSE(entries) << c.element;
    if (c.message) {
      EXPECT_EQ(entries.error(), c.message) << c.element;
    }
  }
  EXPECT_EQ(dl::read_entries(json::object()).error(), "invalid type: map, expected a sequence");
  // The number is the element's position counted from zero, and the good entry before it doesn't
  // save the list.
  EXPECT_EQ(dl::read_entries(json::parse(R"([["a",1,"u"], 7])")).error(),
            "entry 1: invalid type: integer `7`, expected struct ManifestEntry");
}

TEST(ReadLauncherUpdate, FormsAndRefusals) {
  auto update = dl::read_launcher_update(json::parse(R"({"version":"1","url":"u","sha256":"S","x":1})"));
  ASSERT_TRUE(update);
  EXPECT_EQ(update->notes, "");
  EXPECT_EQ(dl::read_launcher_update(json::parse(R"(["1","u","s","n"])"))->notes, "n");
  // Notes may be left out, but a null is refused rather than read as empty.
  EXPECT_FALSE(dl::read_launcher_update(json::parse(R"({"version":"1","url":"u","sha256":"s","notes":null})")));
  EXPECT_FALSE(dl::read_launcher_update(json::parse(R"(["1","u"])")));
  EXPECT_FALSE(dl::read_launcher_update(json::parse(R"(["1","u","s","n","x"])")));
  // A single record is read here, so the message has no "entry" prefix.
  EXPECT_EQ(dl::read_launcher_update(json::parse(R"({"version":"1","url":"u"})")).error(), "missing field `sha256`");
}

TEST(UpdateManifest, BodyRules) {
  EXPECT_TRUE(dl::parse_update_manifest(" \n{\"version\":\"1\",\"url\":\"u\",\"sha256\":\"s\"}\n "));
  auto twice = dl::parse_update_manifest(R"({"version":"1","url":"u","sha256":"s","version":"2"})");
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error(), "duplicate field `version`");
  // Nested objects may repeat the top level's keys.
  EXPECT_TRUE(dl::parse_update_manifest(R"({"version":"1","url":"u","sha256":"s","x":{"url":1,"url":2}})"));
  // A second value after the object, an empty body and a byte that isn't valid UTF-8 are each
  // refused.
  EXPECT_FALSE(dl::parse_update_manifest(R"({"version":"1","url":"u","sha256":"s"} {})"));
  EXPECT_FALSE(dl::parse_update_manifest(""));
  EXPECT_FALSE(dl::parse_update_manifest("\xff"));
}

TEST(Payloads, CompactKeysInTableOrder) {
  // Whole texts are compared, so a changed key order, an added space or a missing escape of the
  // quote fails the test.
  EXPECT_EQ(dl::to_json(dl::InstallProgress{1, 2, "a\"b", 3, 4, 5, 6}),
            R"({"index":1,"total_files":2,"file_path":"a\"b","file_bytes":3,"file_size":4,"overall_bytes":5,"overall_total":6})");
  EXPECT_EQ(dl::to_json(dl::RepairProgress{"scan", 1, 120, "x", 0}),
            R"({"phase":"scan","index":1,"total":120,"file_path":"x","bad_count":0})");
  EXPECT_EQ(dl::to_json(dl::RepairSummary{3, 1, 18446744073709551615ull, {"b"}}),
            R"({"scanned":3,"repaired":1,"bytes_downloaded":18446744073709551615,"missing_or_bad":["b"]})");
  EXPECT_EQ(dl::to_json(dl::RepairSummary{}), R"({"scanned":0,"repaired":0,"bytes_downloaded":0,"missing_or_bad":[]})");
  EXPECT_EQ(dl::to_json(dl::LauncherUpdate{"0.2", "u", "S", ""}), R"({"version":"0.2","url":"u","sha256":"S","notes":""})");
}

TEST(Version, TupleAndComparison) {
  using V = std::vector<std::uint32_t>;
  // Leading lower-case v's are dropped and the rest is split at the dots; a part that isn't a
  // number fitting 32 bits is left out and doesn't end the reading.
  EXPECT_EQ(dl::version_tuple("0.1.10"), (V{0, 1, 10}));
  EXPECT_EQ(dl::version_tuple("vv0.2.0"), (V{0, 2, 0}));
  // The capital V stays on its part, so "V9" is dropped and the two zeros remain.
  EXPECT_EQ(dl::version_tuple("V9.0.0"), (V{0, 0}));
  EXPECT_EQ(dl::version_tuple("0.1.10-beta"), (V{0, 1}));
  EXPECT_EQ(dl::version_tuple("+1.0"), (V{1, 0}));
  // The parts "++1", "+", "-1" and " 2" are all refused, which leaves 3.
  EXPECT_EQ(dl::version_tuple("++1.+.-1. 2.3"), (V{3}));
  EXPECT_EQ(dl::version_tuple("4294967296.4294967295"), (V{4294967295u}));
  EXPECT_EQ(dl::version_tuple("1..2."), (V{1, 2}));
  EXPECT_EQ(dl::version_tuple(""), V{});

  const auto own = dl::version_tuple("0.1.10");
  for (const char* newer : {"0.1.11", "0.2", "1.0", "0.1.10.1", "v0.2.0", "vv0.2.0", "0.1.10.0", "1.2.3-beta", "+1.0"})
    EXPECT_TRUE(dl::version_newer(dl::version_tuple(newer), own)) << newer;
  // Dropped parts shift the rest: "99999999999.0.0" becomes {0, 0} and "0.1.10-beta" {0, 1}, both
  // below {0, 1, 10}.
  for (const char* older : {"0.1.10", "0.1.9", "0.0.99", "V9.0.0", "0.1.10-beta", "", "99999999999.0.0"})
    EXPECT_FALSE(dl::version_newer(dl::version_tuple(older), own)) << older;
}

TEST(StatusText, PhrasesFromOneTable) {
  EXPECT_EQ(dl::status_text(404), "404 Not Found");
  EXPECT_EQ(dl::status_text(200), "200 OK");
  EXPECT_EQ(dl::status_text(308), "308 Permanent Redirect");
  // Codes without a phrase in the table get the same placeholder, whether in the 4xx or the 5xx
  // range.
  EXPECT_EQ(dl::status_text(418), "418 <unknown status code>");
  EXPECT_EQ(dl::status_text(599), "599 <unknown status code>");
}

}  // namespace
