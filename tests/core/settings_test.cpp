#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sched.h>
#include <sys/mount.h>

#include "child_process.hpp"

#include "duskmere/core/config_json.hpp"
#include "duskmere/core/settings.hpp"
#include "tiny_disk.hpp"

namespace duskmere::core {
namespace {

using test::read_file;
using test::TempDir;
using test::write_file;
using Json = nlohmann::json;

// Names the folder made under the configuration home; config.json and its temporary files live
// inside it.
constexpr std::string_view app = "example.duskmere";

class SettingsFile : public ::testing::Test {
 protected:
  // The variable is process-wide and each test has a new folder, so it must be set again before
  // every test.
  void SetUp() override { ::setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1); }
  std::filesystem::path file() const { return dir / std::string(app) / "config.json"; }
  TempDir dir;
};

Config with_tweaks(Json tweaks) {
  Config record;
  record.tweaks = std::move(tweaks);
  return record;
}

// --- the written form, byte for byte ---

struct FormCase {
  const char* name;
  Config record;
  // The exact bytes expected, with no newline after the closing brace.
  std::string file;
};

// Absent fields are written as null rather than left out, so all six keys appear in the file.
const std::string all_null_lines =
    "{\n  \"client_dir\": null,\n  \"realmlist_host\": null,\n  \"remember_username\": null,\n"
    "  \"kestrine_token\": null,\n  \"client_version\": null,\n  \"tweaks\": null\n}";

std::vector<FormCase> form_cases() {
  std::vector<FormCase> cases;
  cases.push_back({"all_absent", Config{}, all_null_lines});
  cases.push_back({"texts",
                   Config{"/games/wow", "", "ann", "tok", "1.2", std::nullopt},
                   "{\n  \"client_dir\": \"/games/wow\",\n  \"realmlist_host\": \"\",\n  \"remember_username\": \"ann\",\n"
                   "  \"kestrine_token\": \"tok\",\n  \"client_version\": \"1.2\",\n  \"tweaks\": null\n}"});
  // The explicit length of 21 bytes keeps the final NUL in the string. Control characters below
  // 0x20 are escaped, by a short form where there is one and otherwise as four lower-case hex
  // digits. The slash, DEL (7F) and multi-byte UTF-8 stay as they are.
  cases.push_back({"escapes",
                   Config{std::string("q\"b\\s/\b\t\n\f\r\x01\x1f\x7f \xC3\xA9\xE2\x82\xAC\0", 21), {}, {}, {}, {}, {}},
                   "{\n  \"client_dir\": \"q\\\"b\\\\s/\\b\\t\\n\\f\\r\\u0001\\u001f\x7f \xC3\xA9\xE2\x82\xAC\\u0000\",\n"
                   "  \"realmlist_host\": null,\n  \"remember_username\": null,\n"
                   "  \"kestrine_token\": null,\n  \"client_version\": null,\n  \"tweaks\": null\n}"});
  // Keys inside tweaks come out sorted whatever their order on input, and empty containers stay on
  // one line. 50 and 10000.0 keep their different kinds.
  cases.push_back({"tweaks_sorted_and_nested",
                   with_tweaks(Json::parse(R"({"farClip":10000.0,"cameraDistance":50,"b":{"z":[],"y":{}},
                                              "a":[true,null,"x",[1,[2]]]})")),
                   "{\n  \"client_dir\": null,\n  \"realmlist_host\": null,\n  \"remember_username\": null,\n"
                   "  \"kestrine_token\": null,\n  \"client_version\": null,\n  \"tweaks\": {\n"
                   "    \"a\": [\n      true,\n      null,\n      \"x\",\n      [\n        1,\n        [\n"
                   "          2\n        ]\n      ]\n    ],\n"
                   "    \"b\": {\n      \"y\": {},\n      \"z\": []\n    },\n"
                   "    \"cameraDistance\": 50,\n    \"farClip\": 10000.0\n  }\n}"});
  // Covers both ends of the 64-bit integer range and the sign of negative zero. Exponents gain a
  // sign and at least two digits: 1e20 becomes 1e+20 and 1.5e-7 becomes 1.5e-07.
  cases.push_back({"numbers",
                   with_tweaks(Json::parse("[18446744073709551615,-9223372036854775808,0,-0.0,10000.0,0.1,1e20,"
                                           "-2.5e-300,1.5e-7]")),
                   "{\n  \"client_dir\": null,\n  \"realmlist_host\": null,\n  \"remember_username\": null,\n"
                   "  \"kestrine_token\": null,\n  \"client_version\": null,\n  \"tweaks\": [\n"
                   "    18446744073709551615,\n    -9223372036854775808,\n    0,\n    -0.0,\n    10000.0,\n"
                   "    0.1,\n    1e+20,\n    -2.5e-300,\n    1.5e-07\n  ]\n}"});
  // The last six characters of the all-null text are "null", a newline and the brace. Cutting them
  // leaves the text ending just after the tweaks key, ready for another value.
  cases.push_back({"scalar_tweaks", with_tweaks("set"), all_null_lines.substr(0, all_null_lines.size() - 6) + "\"set\"\n}"});
  cases.push_back({"empty_containers", with_tweaks(Json::object()),
                   all_null_lines.substr(0, all_null_lines.size() - 6) + "{}\n}"});
  return cases;
}

TEST_F(SettingsFile, WritesTheExactFormAndReadsItBack) {
  for (const auto& c : form_cases()) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(write_config(app, c.record));
    EXPECT_EQ(read_file(file()), c.file);
    EXPECT_EQ(read_config(app), c.record);
  }
}

TEST_F(SettingsFile, NumbersKeepTheirKindsThroughTheFile) {
  ASSERT_TRUE(write_config(app, with_tweaks(Json::parse("[18446744073709551615,-9223372036854775808,7,"
                                                         "10000.0,-0.0,1e20,5e-324,1.7976931348623157e308]"))));
  // Held by value, because the record it comes from is a temporary that ends with this statement.
  const auto tweaks = *read_config(app).tweaks;
  EXPECT_TRUE(tweaks[0].is_number_unsigned());
  EXPECT_EQ(tweaks[0].get<std::uint64_t>(), 18446744073709551615u);
  // is_number_integer is also true for unsigned numbers, so the second test is needed to show a
  // signed one.
  EXPECT_TRUE(tweaks[1].is_number_integer() && !tweaks[1].is_number_unsigned());
  EXPECT_EQ(tweaks[1].get<std::int64_t>(), INT64_MIN);
  EXPECT_FALSE(tweaks[2].is_number_float());
  for (std::size_t i = 3; i < tweaks.size(); ++i) EXPECT_TRUE(tweaks[i].is_number_float()) << i;
  // Negative zero compares equal to zero, so only the sign bit shows that it survived.
  EXPECT_TRUE(std::signbit(tweaks[4].get<double>()));
  EXPECT_EQ(tweaks[5].get<double>(), 1e20);
  // The smallest positive double; with the largest one below, it shows that neither end of the
  // range is rounded away.
  EXPECT_EQ(tweaks[6].get<double>(), 5e-324);
  EXPECT_EQ(tweaks[7].get<double>(), 1.7976931348623157e308);
}

// An empty string and an absent field stay distinct: the user name is written as "" while the host
// is null. Keys inside tweaks are sorted here as well.
TEST_F(SettingsFile, CompactReplyHasSixKeysInOrder) {
  Config record{"/d", {}, "", {}, {}, Json::parse(R"({"farClip":1,"cameraDistance":2.0})")};
  EXPECT_EQ(config_compact_text(record),
            R"({"client_dir":"/d","realmlist_host":null,"remember_username":"","kestrine_token":null,)"
            R"("client_version":null,"tweaks":{"cameraDistance":2.0,"farClip":1}})");
  EXPECT_EQ(config_compact_text(Config{}),
            R"({"client_dir":null,"realmlist_host":null,"remember_username":null,"kestrine_token":null,)"
            R"("client_version":null,"tweaks":null})");
}

// --- the reading rules, on the file's text ---

struct ReadCase {
  const char* name;
  std::string text;
  Config expected;
};

// Breaking one rule loses the whole record, not just the field concerned, so the expected value is
// either everything absent or the one folder. A known field given twice is refused even with equal
// values, while an unknown key may repeat. Invalid UTF-8 is refused even under an unknown key. In
// the array form, missing values at the end are absent, but a seventh is an error. The nul_inside
// text is 19 characters of valid JSON plus a NUL, and that extra byte spoils it.
std::vector<ReadCase> read_cases() {
  const Config none;
  Config dir_only;
  dir_only.client_dir = "/g";
  return {
      {"empty", "", none},
      {"client_dir_number", R"({"client_dir":5})", none},
      {"byte_order_mark", "\xEF\xBB\xBF{\"client_dir\":\"/g\"}", none},
      {"text_after_record", R"({"client_dir":"/g"} x)", none},
      {"second_record", R"({"client_dir":"/g"}{})", none},
      {"field_twice", R"({"client_dir":"/g","client_dir":"/g"})", none},
      {"tweaks_twice", R"({"tweaks":1,"client_dir":"/g","tweaks":1})", none},
      {"unknown_key_twice", R"({"x":1,"client_dir":"/g","x":[{}]})", dir_only},
      {"unknown_key", R"({"client_dir":"/g","launcher":{"deep":[1,2]}})", dir_only},
      {"white_space_around", " \t\r\n{\"client_dir\":\"/g\"} \n\t\r", dir_only},
      {"form_feed_before", "\f{\"client_dir\":\"/g\"}", none},
      {"array_one_string", R"(["/g"])", dir_only},
      {"array_nulls", R"(["/g",null,null,null,null,null])", dir_only},
      {"array_seven", R"(["/g",null,null,null,null,null,null])", none},
      {"array_bad_kind", R"(["/g",true])", none},
      {"string_record", R"("/g")", none},
      {"null_record", "null", none},
      {"invalid_utf8", "{\"client_dir\":\"/g\xFF\"}", none},
      {"invalid_utf8_unknown", "{\"client_dir\":\"/g\",\"x\":\"\xC0\xAF\"}", none},
      {"case_differs", R"({"Client_Dir":"/g","client_dir":"/g"})", dir_only},
      {"nul_inside", std::string("{\"client_dir\":\"/g\"}\0", 20), none},
      {"truncated", R"({"client_dir":"/g")", none},
      {"number_beyond_double", R"({"client_dir":"/g","tweaks":1E400})", none},
  };
}

TEST_F(SettingsFile, ReadingRules) {
  for (const auto& c : read_cases()) {
    SCOPED_TRACE(c.name);
    write_file(file(), c.text);
    EXPECT_EQ(read_config(app), c.expected);
  }
}

// Inside tweaks a repeated key is allowed and its last value wins, unlike a repeated field of the
// record itself. Null means absent, whereas an empty string is a value that is present.
TEST_F(SettingsFile, TweaksKeepTheLastOfTwoEqualKeysAndNullIsAbsent) {
  write_file(file(), R"({"tweaks":{"a":1,"a":2}})");
  EXPECT_EQ(read_config(app).tweaks, Json::parse(R"({"a":2})"));
  write_file(file(), R"({"tweaks":null,"kestrine_token":""})");
  const Config record = read_config(app);
  EXPECT_FALSE(record.tweaks.has_value());
  EXPECT_EQ(record.kestrine_token, "");
}

TEST_F(SettingsFile, NestingBeyondTheLimitIsRefusedNotRecursed) {
  // A reader that called itself for each of these 100000 levels could exhaust the stack. The whole
  // record is refused, so client_dir is absent too.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  write_file(file(), "{\"client_dir\":\"/g\",\"tweaks\":" + deep + "}");
  EXPECT_EQ(read_config(app), Config{});
  auto value = Json::array();
  // Built in memory, so no text parser is involved: config_from_json must refuse the 301 nested
  // arrays by itself.
  for (int i = 0; i < 300; ++i) value = Json::array({std::move(value)});
  EXPECT_FALSE(config_from_json(Json{{"tweaks", value}}));
}

// Reading creates the application's folder as a side effect, but not the file.
TEST_F(SettingsFile, MissingFileGivesAllAbsentAndMakesTheFolder) {
  EXPECT_EQ(read_config(app), Config{});
  EXPECT_TRUE(std::filesystem::is_directory(dir / std::string(app)));
  EXPECT_FALSE(std::filesystem::exists(file()));
}

// The record has no place for unknown keys, so a read followed by a write loses them.
TEST_F(SettingsFile, UnknownKeysAreDroppedByTheNextWrite) {
  write_file(file(), R"({"client_dir":"/g","extra":1})");
  ASSERT_TRUE(write_config(app, read_config(app)));
  EXPECT_EQ(read_file(file()).find("extra"), std::string::npos);
}

// The first write creates the file and the second replaces it; both paths must end with mode 0600
// and a single name in the folder.
TEST_F(SettingsFile, CreatedOwnerOnlyWithNoTemporaryLeftBehind) {
  ASSERT_TRUE(write_config(app, Config{"/g", {}, {}, "secret", {}, {}}));
  ASSERT_TRUE(write_config(app, Config{"/h", {}, {}, "secret", {}, {}}));
  struct stat info {};
  ASSERT_EQ(::stat(file().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir / std::string(app)))
    names.push_back(entry.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"config.json"});
}

TEST_F(SettingsFile, FailedWriteReportsTheSystemTextAndKeepsTheOldRecord) {
  // config.json as a folder: the rename onto it fails.
  std::filesystem::create_directories(file() / "inside");
  EXPECT_EQ(write_config(app, Config{}).error(), "Is a directory (os error 21)");
  // One entry means the temporary file was cleared away after the failed rename.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / std::string(app)), {}), 1);
}

TEST_F(SettingsFile, FullDiskKeepsThePreviousFileWhole) {
  // The small file system covers the application's folder, so it must be mounted before the first
  // write. A text of 200 KiB cannot fit into 64 KiB, which makes the second write run out of
  // space.
  test::TinyDisk disk(dir / std::string(app), 64 * 1024);
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
  const Config old{"/old", {}, {}, "token", {}, {}};
  ASSERT_TRUE(write_config(app, old));
  const std::string before = read_file(file());
  const auto result = write_config(app, Config{std::string(200 * 1024, 'x'), {}, {}, {}, {}, {}});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "No space left on device (os error 28)");
  // The old bytes survive only if the new text is written elsewhere and put in place after it is
  // complete.
  EXPECT_EQ(read_file(file()), before);
  EXPECT_EQ(read_config(app), old);
}

TEST_F(SettingsFile, ConcurrentReadersSeeOnlyWholeRecords) {
  // The two records differ in length and in fields, so a mixture of them equals neither.
  const Config a{std::string(5000, 'a'), {}, {}, {}, {}, Json::parse(R"({"k":[1,2,3]})")};
  const Config b{std::string(9000, 'b'), "host", {}, {}, {}, {}};
  // The file must exist before the readers start, since a missing file reads as all absent and
  // would count as torn.
  ASSERT_TRUE(write_config(app, a));
  std::vector<std::thread> threads;
  std::atomic<int> torn = 0;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        // Threads 0 and 2 write while 1 and 3 read. The writers are out of step: in round 0 thread
        // 0 writes the first record and thread 2 the second.
        if (t % 2 == 0) {
          ASSERT_TRUE(write_config(app, (i + t) % 4 < 2 ? a : b));
        } else if (const Config seen = read_config(app); seen != a && seen != b) {
          ++torn;
        }
      }
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(torn, 0);
}

// Kills writers of two records part-way, checking the file after each kill;
// returns the folder's names after one more, complete, write.
std::vector<std::string> names_after_killed_writes(const std::filesystem::path& folder) {
  // Several hundred thousand bytes give the kill a longer write to land in.
  const Config a{std::string(300000, 'a'), {}, {}, "token", {}, {}};
  const Config b{std::string(200000, 'b'), "host", {}, {}, {}, Json::parse(R"({"k":[1,2,3]})")};
  // Uses EXPECT because an ASSERT cannot appear in a function that returns a value. This first
  // write ensures that every later read has a whole record to find.
  EXPECT_TRUE(write_config(app, a));
  for (int i = 0; i < 60; ++i) {
    // The delay grows from 300 to 6023 microseconds over the 60 rounds, moving the kill through
    // different stages of the write.
    test::kill_while_running([&] { (void)write_config(app, i % 2 ? a : b); }, std::chrono::microseconds(300 + 97 * i));
    // The read may see either record, depending on whether the kill came before or after the new
    // file took its place.
    const Config seen = read_config(app);
    EXPECT_TRUE(seen == a || seen == b) << "damaged record after kill " << i;
  }
  // The next write clears what a kill may have caught between naming and renaming.
  EXPECT_TRUE(write_config(app, b));
  EXPECT_EQ(read_config(app), b);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  return names;
}

TEST_F(SettingsFile, WritesKilledPartWayLeaveTheRecordWholeAndNoTemporaries) {
  EXPECT_EQ(names_after_killed_writes(dir / std::string(app)), std::vector<std::string>{"config.json"});
}

// Making the mounts private first keeps the tmpfs over /proc from spreading to the rest of the
// system. It stays in place for the remaining life of this process. Without the rights to do this,
// the test is skipped.
TEST_F(SettingsFile, WithoutUnnamedFilesTheNextWriteClearsWhatKilledWritesLeft) {
  // Hiding /proc leaves no way to name an unnamed file, so writes go through named ones.
  if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      ::mount("tmpfs", "/proc", "tmpfs", 0, "size=4k") != 0)
    GTEST_SKIP() << "no private mount namespace here";
  EXPECT_EQ(names_after_killed_writes(dir / std::string(app)), std::vector<std::string>{"config.json"});
}

TEST_F(SettingsFile, StaleTemporariesOfOurNameAreRemovedByTheNextWrite) {
  // What a writer killed between naming its file and renaming it leaves behind.
  const std::vector<std::string> stale{".config.json.AbC123", ".config.json.zzzzzz"};
  // A name counts as ours only with exactly six letters or digits after ".config.json.". These
  // have five, seven, a hyphen among the six, or another base name, and must be left alone.
  const std::vector<std::string> kept{".config.json.AbC12", ".config.json.AbC1234", ".config.json.keep-m",
                                      ".other.json.AbC123"};
  for (const auto& name : stale) write_file(dir / std::string(app) / name, "partial");
  for (const auto& name : kept) write_file(dir / std::string(app) / name, "not ours");
  ASSERT_TRUE(write_config(app, Config{}));
  for (const auto& name : stale) EXPECT_FALSE(std::filesystem::exists(dir / std::string(app) / name)) << name;
  for (const auto& name : kept) EXPECT_TRUE(std::filesystem::exists(dir / std::string(app) / name)) << name;
}

TEST_F(SettingsFile, NonRegularFileReadsAsAllAbsentAtOnce) {
  // A FIFO would block an ordinary open until a writer came along.
  std::filesystem::create_directories(file().parent_path());
  ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0);
  // Run in a child with a time limit, so a read that blocks becomes a failure instead of a hang.
  // The child answers 0 only if the record is all absent.
  const int status = test::exit_status_within([] { return read_config(app) == Config{} ? 0 : 1; },
                                              std::chrono::seconds(10));
  EXPECT_EQ(status, 0) << "read_config of a FIFO did not return";
}

// --- the folder ---

TEST(EnsureConfigPath, PlaceRules) {
  TempDir dir;
  ::setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
  EXPECT_EQ(ensure_config_path(app).value(), dir / "example.duskmere" / "config.json");

  // A relative XDG_CONFIG_HOME is ignored for $HOME/.config, created with all parents.
  ::setenv("XDG_CONFIG_HOME", "relative/config", 1);
  ::setenv("HOME", (dir / "home" / "ann").c_str(), 1);
  EXPECT_EQ(ensure_config_path(app).value(), dir / "home/ann/.config/example.duskmere/config.json");
  EXPECT_TRUE(std::filesystem::is_directory(dir / "home/ann/.config/example.duskmere"));

  ::unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(ensure_config_path(app).value(), dir / "home/ann/.config/example.duskmere/config.json");
}

TEST(EnsureConfigPath, WithoutHomeUsesTheUserDatabase) {
  TempDir dir;
  ::unsetenv("XDG_CONFIG_HOME");
  ::unsetenv("HOME");
  const std::string id = "duskmere-core-test-" + dir.path().filename().string();
  const auto path = ensure_config_path(id);
  ASSERT_TRUE(path);
  EXPECT_EQ(path->parent_path().parent_path().filename(), ".config");
  EXPECT_TRUE(path->is_absolute());
  std::filesystem::remove(path->parent_path());
}

TEST(EnsureConfigPath, FolderThatCannotBeMadeIsReported) {
  TempDir dir;
  write_file(dir / "file", "x");
  ::setenv("XDG_CONFIG_HOME", (dir / "file").c_str(), 1);
  EXPECT_EQ(ensure_config_path(app).error(), "mkdir: Not a directory (os error 20)");
  EXPECT_EQ(write_config(app, Config{}).error(), "mkdir: Not a directory (os error 20)");
  EXPECT_EQ(read_config(app), Config{});
}

TEST(EnsureConfigPath, FileWhereTheFolderGoesGivesTheSystemsText) {
  // The system's mkdir says EEXIST here, not the library's invented ENOTDIR.
  TempDir dir;
  write_file(dir / std::string(app), "x");
  ::setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
  EXPECT_EQ(ensure_config_path(app).error(), "mkdir: File exists (os error 17)");
  EXPECT_EQ(write_config(app, Config{}).error(), "mkdir: File exists (os error 17)");
  EXPECT_EQ(read_file(dir / std::string(app)), "x");
}

// --- the `cfg` argument ---

TEST(ConfigArgument, ReaderMessagesAndAbsentFields) {
  // Each message names the kind and the value found, then what was expected. An array is refused
  // for its length at seven values, even when the extra one is null.
  const struct {
    const char* json;
    std::string error;
  } rejected[] = {
      {R"({"client_dir":5})", "invalid type: integer `5`, expected a string"},
      {R"({"kestrine_token":false})", "invalid type: boolean `false`, expected a string"},
      {R"(["a","b","c","d","e",null,null])", "invalid length 7, expected at most 6 elements"},
      {R"("x")", "invalid type: string \"x\", expected a Config object or array"},
      {"2.5", "invalid type: floating point `2.5`, expected a Config object or array"},
  };
  for (const auto& c : rejected) EXPECT_EQ(config_from_json(Json::parse(c.json)).error(), c.error) << c.json;

  const Config only_dir = config_from_json(Json::parse(R"({"client_dir":"/g","tweaks":null,"other":1})")).value();
  EXPECT_EQ(only_dir, (Config{"/g", {}, {}, {}, {}, {}}));
  // An empty array is a valid record with every field absent, not an error.
  EXPECT_EQ(config_from_json(Json::array()).value(), Config{});
  // Values fill the fields by position, in the order in which the file lists them. Empty strings
  // count as present, and the two nulls leave the user name and the token absent.
  EXPECT_EQ(config_from_json(Json::parse(R"(["","",null,null,"v",{"a":1}])")).value(),
            (Config{"", "", {}, {}, "v", Json::parse(R"({"a":1})")}));
}

}  // namespace
}  // namespace duskmere::core
