#include <gtest/gtest.h>

#include "args.hpp"
#include "duskmere/build_config.hpp"
#include "probe_support.hpp"

namespace {

using duskmere::test::run_probe;

struct ProbeCase {
  std::vector<std::string> args;
  std::string last_line;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in ProbeCase's namespace. It
// makes a failing case show its arguments.
void PrintTo(const ProbeCase& c, std::ostream* os) {
  for (const auto& a : c.args) *os << a << " ";
}

// The version the build was made with, as the probe answers it.
const std::string version_answer = R"({"ok":")" + std::string(duskmere::build::version) + R"("})";

class ProbeDispatch : public testing::TestWithParam<ProbeCase> {};

TEST_P(ProbeDispatch, AnswersOnce) {
  const auto run = run_probe(GetParam().args);
  // A command that fails still exits with 0; the failure is told by the "err" line.
  EXPECT_EQ(run.exit_code, 0);
  // Stops the test here on a wrong count, since back() on an empty vector is undefined.
  ASSERT_EQ(run.lines.size(), 1u);
  EXPECT_EQ(run.lines.back(), GetParam().last_line);
}

INSTANTIATE_TEST_SUITE_P(
    Names, ProbeDispatch,
    testing::Values(
        ProbeCase{{"launcher_version"}, version_answer},
        ProbeCase{{"launcher_version", R"({"extra":[1,2],"clientDir":5})"}, version_answer},
        ProbeCase{{"Launcher_version"}, R"({"err":"Command Launcher_version not found"})"},
        ProbeCase{{"launcher_version "}, R"({"err":"Command launcher_version  not found"})"},
        ProbeCase{{"no_such_command"}, R"({"err":"Command no_such_command not found"})"},
        ProbeCase{{"inject_vanilla_fixes"}, R"({"err":"command inject_vanilla_fixes missing required key clientDir"})"},
        ProbeCase{{"inject_vanilla_fixes", R"({"clientDir":"/games/wow"})"},
                  R"({"err":"VanillaFixes injection is Windows-only"})"},
        ProbeCase{{"inject_vanilla_fixes", R"({"clientDir":null})"},
                  R"({"err":"invalid args `clientDir` for command `inject_vanilla_fixes`: invalid type: null, expected a string"})"}));

TEST(ArgumentReader, StopsAtFirstFailingKeyWithItsText) {
  const auto args = nlohmann::json::parse(R"({"a":"x","b":7})");
  EXPECT_EQ(duskmere::app::read_arg("cmd", args, "a", duskmere::base::read_text).value(), "x");
  EXPECT_EQ(duskmere::app::read_arg("cmd", args, "b", duskmere::base::read_text).error(),
            "invalid args `b` for command `cmd`: invalid type: integer `7`, expected a string");
  EXPECT_EQ(duskmere::app::read_arg("cmd", args, "c", duskmere::base::read_text).error(),
            "command cmd missing required key c");
}

TEST(ArgumentReader, KeysAreCaseSensitive) {
  const auto args = nlohmann::json::parse(R"({"clientdir":"x"})");
  EXPECT_EQ(duskmere::app::read_arg("validate_client", args, "clientDir", duskmere::base::read_text).error(),
            "command validate_client missing required key clientDir");
}

}  // namespace
