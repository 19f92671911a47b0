/*
 * Checks how a client folder is inspected and how the realm-list line is picked out of a file's
 * text. The table test builds a small tree for each case and compares find_wow_exe, find_realmlist
 * and validate_client on it, so the three must agree. The tests after it cover the JSON reply,
 * bytes that are not UTF-8 and paths holding a NUL. The last table feeds text straight to
 * detect_realmlist, without any files.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "duskmere/core/client.hpp"
#include "temp_dir.hpp"

namespace duskmere::core {
namespace {

using test::TempDir;
using test::write_file;


// Entries ending in "/" are folders, "-> target" symbolic links, the rest files.
void build(const TempDir& dir, const std::vector<std::string>& entries) {
  // The arrow is tested before the trailing slash. A link's target is stored as written, so it
  // resolves from the folder holding the link: "Data -> store" points to the store folder beside
  // it. The target need not exist, which is how the broken link is made.
  for (const auto& entry : entries) {
    if (const auto arrow = entry.find(" -> "); arrow != std::string::npos) {
      std::filesystem::create_directories((dir / entry.substr(0, arrow)).parent_path());
      std::filesystem::create_symlink(entry.substr(arrow + 4), dir / entry.substr(0, arrow));
    } else if (entry.ends_with('/')) {
      std::filesystem::create_directories(dir / entry);
    } else {
      // Each file's text holds its own relative path, so the detected line also shows which file
      // was read.
      write_file(dir / entry, "set realmlist " + entry + "\n");
    }
  }
}

// Names are matched by exact spelling, in the order WoW.exe, Wow.exe, wow.exe, and a folder of
// that name is passed over. The second_spelling case holds two names that differ only in case, so
// the table needs a case-sensitive file system. A realmlist.wtf directly in the client folder wins
// over one exactly one level below Data.
TEST(ClientFolder, Inspection) {
  const std::optional<std::string> none;
  const struct {
    const char* name;
    std::vector<std::string> entries;
    std::optional<std::string> exe;  // name found, if any
    bool has_data_dir;
    std::optional<std::string> realmlist;  // relative path found, if any
  } cases[] = {
      {"empty", {}, none, false, none},
      {"complete", {"WoW.exe", "Data/", "realmlist.wtf"}, "WoW.exe", true, "realmlist.wtf"},
      {"second_spelling", {"Wow.exe", "wow.exe"}, "Wow.exe", false, none},
      {"third_spelling", {"wow.exe", "Data/"}, "wow.exe", true, none},
      {"capitals_not_found", {"WOW.EXE", "Data/"}, none, true, none},
      {"exe_folder_skipped", {"WoW.exe/", "Wow.exe"}, "Wow.exe", false, none},
      {"exe_link_followed", {"real.bin", "WoW.exe -> real.bin"}, "WoW.exe", false, none},
      {"broken_link", {"WoW.exe -> missing", "Data/"}, none, true, none},
      {"lower_case_data", {"WoW.exe", "data/"}, "WoW.exe", false, none},
      {"data_is_a_file", {"WoW.exe", "Data"}, "WoW.exe", false, none},
      {"folder_file_wins", {"realmlist.wtf", "Data/enUS/realmlist.wtf"}, none, true, "realmlist.wtf"},
      {"only_in_data", {"WoW.exe", "Data/realmlist.wtf"}, "WoW.exe", true, none},
      {"one_level_into_data", {"Data/enUS/realmlist.wtf"}, none, true, "Data/enUS/realmlist.wtf"},
      {"not_two_levels", {"Data/enUS/x/realmlist.wtf"}, none, true, none},
      {"realmlist_folder_skipped", {"realmlist.wtf/", "Data/enGB/realmlist.wtf"}, none, true, "Data/enGB/realmlist.wtf"},
      {"data_link", {"store/enUS/realmlist.wtf", "Data -> store"}, none, true, "Data/enUS/realmlist.wtf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each case keeps one case's entries out of the next.
    TempDir dir;
    build(dir, c.entries);
    const auto exe = find_wow_exe(dir.path());
    EXPECT_EQ(exe, c.exe ? std::optional(dir / *c.exe) : std::nullopt);
    const auto realmlist = find_realmlist(dir.path());
    EXPECT_EQ(realmlist, c.realmlist ? std::optional(dir / *c.realmlist) : std::nullopt);
    const ClientStatus status = validate_client(dir.path());
    // A client is valid only with both an executable and a Data folder. The expected line is the
    // file's text without its last newline: "set realmlist realmlist.wtf" for the complete case.
    EXPECT_EQ(status, (ClientStatus{c.exe && c.has_data_dir, c.exe.has_value(), c.has_data_dir,
                                    realmlist ? std::optional(realmlist->string()) : none,
                                    realmlist ? std::optional(test::read_file(*realmlist).substr(0, test::read_file(*realmlist).size() - 1)) : none}));
  }
}

TEST(ClientFolder, MissingFolderIsAllFalseAndNull) {
  TempDir dir;
  const ClientStatus status = validate_client(dir / "missing");
  EXPECT_EQ(client_status_json(status),
            R"({"valid":false,"has_wow_exe":false,"has_data_dir":false,"realmlist_path":null,"detected_realmlist":null})");
}

TEST(ClientFolder, ReplyIsCompactInFieldOrder) {
  TempDir dir;
  build(dir, {"WoW.exe", "Data/"});
  // Leading blanks and the trailing space, tab and carriage return go, while the capitals stay.
  // The quotes and the backslash that remain must come out escaped in the JSON.
  write_file(dir / "realmlist.wtf", "  SET REALMLIST \"q\" \\ \t\r\n");
  EXPECT_EQ(client_status_json(validate_client(dir.path())),
            R"({"valid":true,"has_wow_exe":true,"has_data_dir":true,"realmlist_path":")" + (dir / "realmlist.wtf").string() +
                R"(","detected_realmlist":"SET REALMLIST \"q\" \\"})");
}

// A byte that is not UTF-8 drops only the detected line; the path of the file is still reported.
TEST(ClientFolder, RealmListThatIsNotUtf8HasNoDetectedLine) {
  TempDir dir;
  write_file(dir / "realmlist.wtf", "set realmlist a\xFF\n");
  const ClientStatus status = validate_client(dir.path());
  EXPECT_EQ(status.realmlist_path, (dir / "realmlist.wtf").string());
  EXPECT_EQ(status.detected_realmlist, std::nullopt);
}

// The file is found under its raw name, but the reported text has U+FFFD in place of the FF byte.
// That text therefore no longer names the file on disk.
TEST(ClientFolder, PathBytesThatAreNotUtf8ShowAsReplacement) {
  TempDir dir;
  const std::string odd = "Data/en\xFFUS/";
  build(dir, {odd});
  write_file(dir / odd / "realmlist.wtf", "set realmlist x\n");
  EXPECT_EQ(validate_client(dir.path()).realmlist_path, dir.path().string() + "/Data/en\xEF\xBF\xBDUS/realmlist.wtf");
}

TEST(ClientFolder, TextWithANulNamesNoFolder) {
  // The system would stop at the NUL and inspect the complete client before it.
  TempDir dir;
  build(dir, {"WoW.exe", "Data/", "realmlist.wtf", "Data/enUS/realmlist.wtf"});
  // The explicit lengths 1 and 3 keep the NUL, at which a plain literal would end.
  for (const std::string& tail : {std::string("\0", 1), std::string("\0/x", 3)}) {
    const std::filesystem::path folder = dir.path().string() + tail;
    EXPECT_EQ(find_wow_exe(folder), std::nullopt);
    EXPECT_EQ(find_realmlist(folder), std::nullopt);
    EXPECT_EQ(validate_client(folder), ClientStatus{});
  }
}

// A line matches when, with white space trimmed from both ends, it starts with "set realmlist" in
// any ASCII case and with exactly one space between the words. Nothing need follow, and glued text
// such as "set realmlistlogon" matches as well. The first matching line wins. A byte order mark is
// not white space, so the line it starts is skipped and the second line, "set realmlist b", is
// found instead.
TEST(RealmListDetection, Rule) {
  const std::optional<std::string> none;
  const struct {
    const char* name;
    std::string text;
    std::optional<std::string> detected;
  } cases[] = {
      {"plain", "set realmlist logon.example\n", "set realmlist logon.example"},
      {"indented_capitals_trailing_blanks", "\t  SET RealmList logon.example  \t\n", "SET RealmList logon.example"},
      {"keyword_only", "set realmlist", "set realmlist"},
      {"keyword_glued_to_host", "set realmlistlogon", "set realmlistlogon"},
      {"two_spaces", "set  realmlist logon\n", none},
      {"no_space", "setrealmlist logon\n", none},
      {"tab_between", "set\trealmlist logon\n", none},
      {"later_line", "# comment\nset portal x\nset realmlist b\n", "set realmlist b"},
      {"first_of_two", "set realmlist a\nset realmlist b\n", "set realmlist a"},
      {"windows_endings", "set portal x\r\nset realmlist a\r\n", "set realmlist a"},
      {"byte_order_mark_line", "\xEF\xBB\xBFset realmlist a\r\nset realmlist b\r\n", "set realmlist b"},
      {"byte_order_mark_only_line", "\xEF\xBB\xBFset realmlist a", none},
      {"unicode_white_space",
       "\u00A0\u1680\u2000\u200A\u2028\u2029\u202F\u205F\u3000\u0085\v\fset realmlist h\u3000\u00A0\u0085",
       "set realmlist h"},
      {"zero_width_space_is_not_white", "\u200Bset realmlist h", none},
      {"dotted_capital_i", "SET REALML\u0130ST h", none},
      {"inner_white_space_kept", "set realmlist a \u00A0 b\u2003", "set realmlist a \u00A0 b"},
      {"empty", "", none},
      {"blank_lines", "\n\n \r\n", none},
      {"cr_without_lf_trimmed", "set realmlist a\r", "set realmlist a"},
  };
  for (const auto& c : cases) EXPECT_EQ(detect_realmlist(c.text), c.detected) << c.name;
}

}  // namespace
}  // namespace duskmere::core
