/*
 * Checks calls that arrive as one JSON object holding id, key, kind and args, and the scripts that
 * carry answers back. parse_bridge_call has three outcomes: nothing when id or key cannot be read,
 * a call marked malformed when only the rest is wrong, and otherwise a usable call. settle_script
 * and event_script then place reply text inside JavaScript as string literals.
 */
#include <gtest/gtest.h>

#include "duskmere/frame/bridge_message.hpp"

namespace {

using namespace duskmere::frame;
using nlohmann::json;

TEST(BridgeMessage, CommandsAndOperationsAreToldApart) {
  auto command = parse_bridge_call(R"({"id":7,"key":"k","kind":"invoke","name":"get_config","args":{"a":1}})");
  ASSERT_TRUE(command);
  EXPECT_FALSE(command->malformed);
  EXPECT_FALSE(command->is_operation);
  EXPECT_EQ(command->id, 7u);
  EXPECT_EQ(command->key, "k");
  EXPECT_EQ(command->name, "get_config");
  EXPECT_EQ(command->args, json({{"a", 1}}));

  // No args member is present here, and the call still gets an empty object, so a handler can look
  // up keys without checking first.
  auto op = parse_bridge_call(R"({"id":8,"key":"k","kind":"op","facility":"window","operation":"close"})");
  ASSERT_TRUE(op);
  EXPECT_FALSE(op->malformed);
  EXPECT_TRUE(op->is_operation);
  EXPECT_EQ(op->name, "window|close");
  EXPECT_EQ(op->args, json::object());
}

// Without a readable id and key there is nobody to answer: dropped.
TEST(BridgeMessage, UnanswerableMessagesAreDropped) {
  // The filler alone is max_message_bytes long, so the wrapper around it pushes the text over the
  // limit. Its id and key are readable, yet it is dropped.
  const std::string huge = R"({"id":1,"key":"k","kind":"invoke","name":"x","args":{"s":")" +
                           std::string(max_message_bytes, 'a') + "\"}}";
  // In a raw string \xff stays four characters, and \x is no JSON escape, so the last text does
  // not parse.
  for (std::string text : {std::string("not json"), std::string(""), std::string("[]"), std::string("null"),
                           std::string(R"({"key":"k","kind":"invoke","name":"x"})"),
                           std::string(R"({"id":-1,"key":"k","kind":"invoke","name":"x"})"),
                           std::string(R"({"id":1.5,"key":"k","kind":"invoke","name":"x"})"),
                           std::string(R"({"id":"1","key":"k","kind":"invoke","name":"x"})"),
                           std::string(R"({"id":1,"kind":"invoke","name":"x"})"),
                           std::string(R"({"id":1,"key":5,"kind":"invoke","name":"x"})"), std::string(100000, '['),
                           huge, std::string(R"({"id":1,"key":"k","name":"\xff"})")})
    EXPECT_FALSE(parse_bridge_call(text)) << text.substr(0, 60);
}

// With an id and key the caller is answered with an error instead.
TEST(BridgeMessage, BadShapeWithIdAndKeyIsMarkedMalformed) {
  // Covers a name that is absent or a number, an op without its operation, an unknown and an
  // absent kind, and args that are an array or a string.
  for (const char* text : {R"({"id":1,"key":"k","kind":"invoke"})", R"({"id":1,"key":"k","kind":"invoke","name":3})",
                           R"({"id":1,"key":"k","kind":"op","facility":"fs"})", R"({"id":1,"key":"k","kind":"other"})",
                           R"({"id":1,"key":"k","name":"x"})", R"({"id":1,"key":"k","kind":"invoke","name":"x","args":[1]})",
                           R"({"id":1,"key":"k","kind":"invoke","name":"x","args":"s"})"}) {
    auto call = parse_bridge_call(text);
    ASSERT_TRUE(call) << text;
    EXPECT_TRUE(call->malformed) << text;
  }
  // Null is the one args value besides an object that is accepted, and it is treated as if args
  // were left out.
  auto null_args = parse_bridge_call(R"({"id":1,"key":"k","kind":"invoke","name":"x","args":null})");
  ASSERT_TRUE(null_args);
  EXPECT_FALSE(null_args->malformed);
  EXPECT_EQ(null_args->args, json::object());
}

// Writing a value out recurses once per level, so nesting beyond any real
// payload is answered with an error before anything handles it.
TEST(BridgeMessage, DeeplyNestedArgumentsAreMarkedMalformed) {
  auto nested = [](std::size_t depth) {
    return R"({"id":1,"key":"k","kind":"invoke","name":"x","args":{"a":)" + std::string(depth, '[') +
           std::string(depth, ']') + "}}";
  };
  auto deep = parse_bridge_call(nested(200000));
  // The call is still returned, so the caller can be answered, but its args are empty and the deep
  // value goes no further.
  ASSERT_TRUE(deep);
  EXPECT_TRUE(deep->malformed);
  EXPECT_TRUE(deep->args.empty());
  auto fair = parse_bridge_call(nested(100));
  ASSERT_TRUE(fair);
  EXPECT_FALSE(fair->malformed);
}

// Reply texts are data: whatever they hold, the script stays one ASCII call.
TEST(BridgeMessage, RepliesAreEmbeddedAsInertStringLiterals) {
  // Holds what could end the literal or the script early: a quote, a closing bracket, line
  // separators, a script end tag, a newline, a backslash and a byte that is not UTF-8.
  const std::string nasty = "\"x\");alert(1);//\u2028\u2029</script>\n\\\xff";
  const std::string script = settle_script(42, false, nasty);
  for (unsigned char c : script) EXPECT_TRUE(c >= 0x20 && c < 0x7f) << int(c);
  const std::string prefix = "window.__duskmereIpc&&window.__duskmereIpc.settle(42,false,";
  ASSERT_TRUE(script.starts_with(prefix));
  ASSERT_TRUE(script.ends_with(");"));
  // Cutting off the prefix and the final two characters leaves the literal, which must parse back
  // to the same text with U+FFFD for the bad byte.
  const json literal = json::parse(script.substr(prefix.size(), script.size() - prefix.size() - 2));
  EXPECT_EQ(literal, "\"x\");alert(1);//\u2028\u2029</script>\n\\\uFFFD");

  const std::string event = event_script(3, "repair_progress", R"({"a":"\u2028"})", 9);
  EXPECT_EQ(event, R"(window.__duskmereIpc&&window.__duskmereIpc.event(3,"repair_progress","{\"a\":\"\\u2028\"}",9);)");
}

}  // namespace
