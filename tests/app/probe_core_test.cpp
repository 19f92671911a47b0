// The settings, client-folder, launch and tweak commands through the command probe.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "probe_support.hpp"
#include "temp_dir.hpp"

namespace fs = std::filesystem;
using duskmere::test::run_probe;

namespace {

// Runs commands against a settings folder of the test's own. Each call is a new process, so
// whatever a later call sees of an earlier one has gone through the disk.
class ProbeCore : public ::testing::Test {
 protected:

  // The probe's final line for one call, with the settings folder in the temp dir.
  std::string call(const std::string& name, const nlohmann::json& args = nlohmann::json::object()) {
    // The arguments are always sent, as "{}" when the test gives none.
    const auto run = run_probe({name, args.dump()}, {{"XDG_CONFIG_HOME", dir_.string()}});
    EXPECT_EQ(run.exit_code, 0);
    // No output becomes an empty string, so the caller's comparison fails instead of back() being
    // called on an empty vector.
    return run.lines.empty() ? std::string() : run.lines.back();
  }

  duskmere::test::TempDir tmp_;
  // Refers into tmp_, so it must be declared after it: members are initialized in order of
  // declaration.
  const fs::path& dir_ = tmp_.path();
};

// Going through dump escapes quotes in the text, which the case with the string "x" needs.
std::string err(const std::string& text) { return nlohmann::json{{"err", text}}.dump(); }

// The cases also fix the order of the checks: launch_wow asks for clientDir before realmlistHost,
// and apply_wow_tweaks for clientDir before tweaks. A wrong type inside an object is reported
// under the outer argument, so a client_dir of 5 is an error of `cfg`.
TEST_F(ProbeCore, ArgumentErrors) {
  using nlohmann::json;
  const struct {
    const char* name;
    json args;
    std::string line;
  } cases[] = {
      {"validate_client", json::object(), err("command validate_client missing required key clientDir")},
      {"validate_client", {{"clientDir", nullptr}},
       err("invalid args `clientDir` for command `validate_client`: invalid type: null, expected a string")},
      {"set_config", json::object(), err("command set_config missing required key cfg")},
      {"set_config", {{"cfg", {{"client_dir", 5}}}},
       err("invalid args `cfg` for command `set_config`: invalid type: integer `5`, expected a string")},
      {"set_config", {{"cfg", "x"}},
       err("invalid args `cfg` for command `set_config`: invalid type: string \"x\", expected a Config object or array")},
      {"launch_wow", {{"realmlistHost", ""}}, err("command launch_wow missing required key clientDir")},
      {"launch_wow", {{"clientDir", "/x"}}, err("command launch_wow missing required key realmlistHost")},
      {"launch_wow", {{"clientDir", "/x"}, {"realmlistHost", 1}},
       err("invalid args `realmlistHost` for command `launch_wow`: invalid type: integer `1`, expected a string")},
      {"apply_wow_tweaks", {{"tweaks", json::object()}}, err("command apply_wow_tweaks missing required key clientDir")},
      {"apply_wow_tweaks", {{"clientDir", "/x"}}, err("command apply_wow_tweaks missing required key tweaks")},
      {"apply_wow_tweaks", {{"clientDir", "/x"}, {"tweaks", json::parse("[1,2,3,4,5,6,7,8,9]")}},
       err("invalid args `tweaks` for command `apply_wow_tweaks`: invalid length 9, expected an array of 10 elements")},
      {"apply_wow_tweaks", {{"clientDir", "/x"}, {"tweaks", {{"sound_in_background", 1}}}},
       err("invalid args `tweaks` for command `apply_wow_tweaks`: invalid type: integer `1`, expected a boolean")},
  };
  for (const auto& c : cases) EXPECT_EQ(call(c.name, c.args), c.line) << c.name << " " << c.args.dump();
  EXPECT_FALSE(fs::exists(dir_ / "duskmere.example.duskmere" / "config.json"));
}

TEST_F(ProbeCore, SettingsRoundTrip) {
  const std::string empty =
      R"({"ok":{"client_dir":null,"realmlist_host":null,"remember_username":null,"kestrine_token":null,)"
      R"("client_version":null,"tweaks":null}})";
  // Before anything is saved each field is null, and an argument that the command does not know
  // does no harm.
  EXPECT_EQ(call("get_config", {{"extra", 1}}), empty);

  const auto cfg = nlohmann::json::parse(
      R"({"client_dir":"/games/wow","realmlist_host":"","tweaks":{"farClip":10000.0,"cameraDistance":50}})");
  EXPECT_EQ(call("set_config", {{"cfg", cfg}}), R"({"ok":null})");
  // Fields left out of cfg read back as null, while the empty realmlist_host stays an empty
  // string. The numbers keep their form, 50 as an integer and 10000.0 as a float. cameraDistance
  // comes first because nlohmann::json sorts object keys.
  EXPECT_EQ(call("get_config"),
            R"({"ok":{"client_dir":"/games/wow","realmlist_host":"","remember_username":null,"kestrine_token":null,)"
            R"("client_version":null,"tweaks":{"cameraDistance":50,"farClip":10000.0}}})");

  // The file sits in the application's folder under XDG_CONFIG_HOME.
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir_))
    if (entry.is_regular_file()) files.push_back(entry.path());
  // Exactly one file also means that saving left no temporary file behind.
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].filename(), "config.json");
  std::ifstream in(files[0]);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // Expects an indented layout that ends with the braces of tweaks and of the whole object, with
  // no newline after them.
  EXPECT_TRUE(text.ends_with("\n  }\n}")) << text;
}

TEST_F(ProbeCore, SettingsFileThatIsAFifoAnswersAtOnce) {
  // The settings folder is named after the application identifier; find it from a first call.
  (void)call("get_config");
  fs::path settings;
  // Relies on the first call having created the settings folder as the only entry in the temp dir.
  // If there is none, the path stays empty and the assertion below ends the test.
  for (const auto& entry : fs::directory_iterator(dir_)) settings = entry.path() / "config.json";
  ASSERT_FALSE(settings.empty());
  ASSERT_EQ(::mkfifo(settings.c_str(), 0600), 0);

  // A reader stuck on the FIFO is released after a while, so a failure cannot hang the suite.
  std::atomic<bool> answered = false, released = false;
  std::thread guard([&] {
    // Waits up to 1000 times 10 ms, about ten seconds, before it steps in.
    for (int i = 0; i < 1000 && !answered; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (answered) return;
    released = true;
    // Opening a FIFO for reading blocks until a writer opens it. This open lets such a reader go
    // on, and the close gives it end of file.
    const int fd = ::open(settings.c_str(), O_WRONLY);
    if (fd >= 0) ::close(fd);
  });
  const std::string line = call("get_config");
  // Must come before the join, or the guard would sit out its whole wait.
  answered = true;
  guard.join();
  EXPECT_FALSE(released) << "get_config waited on the FIFO";
  // The FIFO gives the same answer as a missing file.
  EXPECT_EQ(line, R"({"ok":{"client_dir":null,"realmlist_host":null,"remember_username":null,"kestrine_token":null,)"
                  R"("client_version":null,"tweaks":null}})");
  EXPECT_EQ(call("set_config", {{"cfg", {{"client_dir", "/g"}}}}), R"({"ok":null})");
  // The save must put a regular file in the FIFO's place; writing into the FIFO would leave it
  // one.
  EXPECT_TRUE(fs::is_regular_file(settings));
}

// A folder with Data and a Wow.exe of just two bytes counts as valid. A missing realmlist only
// leaves its two fields null.
TEST_F(ProbeCore, ValidateClientReply) {
  fs::create_directories(dir_ / "Data");
  // The temporary stream closes at the end of the statement, so the content is written before the
  // probe starts.
  std::ofstream(dir_ / "Wow.exe") << "MZ";
  EXPECT_EQ(call("validate_client", {{"clientDir", dir_.string()}}),
            R"({"ok":{"valid":true,"has_wow_exe":true,"has_data_dir":true,"realmlist_path":null,"detected_realmlist":null}})");
}

}  // namespace
