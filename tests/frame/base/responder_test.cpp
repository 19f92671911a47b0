/*
 * A responder hands its callback one answer and drops later ones, and a rejected message reaches
 * it as a JSON string, quotes and escapes included.
 */
#include <gtest/gtest.h>

#include "duskmere/frame/responder.hpp"

namespace {

using namespace duskmere::frame;

TEST(Responder, AnswersOnlyOnce) {
  std::vector<std::pair<bool, std::string>> answers;
  Responder r([&](bool ok, std::string json) { answers.emplace_back(ok, std::move(json)); });
  r.reject_message("bad \"thing\"\n");
  r.resolve("null");
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_FALSE(answers[0].first);
  EXPECT_EQ(answers[0].second, R"("bad \"thing\"\n")");
}

TEST(Responder, InvalidUtf8InMessageIsReplacedNotThrown) {
  std::string json;
  Responder r([&](bool, std::string j) { json = std::move(j); });
  r.reject_message("path \xff");
  // The lone 0xFF byte comes back as U+FFFD, which is EF BF BD in UTF-8.
  EXPECT_EQ(json, "\"path \xEF\xBF\xBD\"");
}

}  // namespace
