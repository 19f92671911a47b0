/*
 * Pins down how text posted by a page becomes a call and how results go back as script. A call is
 * a JSON header, a newline and a JSON body; parse_bridge_call yields nothing, a call marked
 * malformed or a usable call, and the first tests go through those outcomes. The later ones cover
 * the repair of broken surrogates before parsing, the keyed pieces a text can arrive in, and the
 * scripts that carry a settled result or an event. The tests work on literal strings and share no
 * state.
 */
#include <gtest/gtest.h>

#include "duskmere/frame/bridge_message.hpp"

namespace {

using namespace duskmere::frame;
using nlohmann::json;

TEST(BridgeMessage, CommandsAndOperationsAreToldApart) {
  auto command = parse_bridge_call("{\"id\":7,\"kind\":\"invoke\",\"name\":\"get_config\"}\n{\"a\":1}");
  ASSERT_TRUE(command);
  EXPECT_FALSE(command->malformed);
  EXPECT_FALSE(command->is_operation);
  EXPECT_EQ(command->id, 7u);
  EXPECT_EQ(command->name, "get_config");
  EXPECT_EQ(command->args, json({{"a", 1}}));

  // The name of an operation is its facility and its operation joined by a bar. A null body counts
  // as no arguments and comes out as an empty object.
  auto op = parse_bridge_call("{\"id\":8,\"kind\":\"op\",\"facility\":\"window\",\"operation\":\"close\"}\nnull");
  ASSERT_TRUE(op);
  EXPECT_FALSE(op->malformed);
  EXPECT_TRUE(op->is_operation);
  EXPECT_EQ(op->name, "window|close");
  EXPECT_EQ(op->args, json::object());
}

// Without a readable id there is nobody to answer: dropped.
TEST(BridgeMessage, UnanswerableMessagesAreDropped) {
  // An id has to be a non-negative integer, so -1, 1.5 and the string "1" all fail. Two entries do
  // carry id 1 and are dropped all the same: the one whose name is an object, and the one with the
  // byte 0xFF, which is not UTF-8, in its header.
  for (std::string text : {std::string("not json"), std::string(""), std::string("[]"), std::string("null"),
                           std::string(R"({"kind":"invoke","name":"x"})"), std::string(R"({"id":-1,"name":"x"})"),
                           std::string(R"({"id":1.5,"kind":"invoke","name":"x"})"),
                           std::string(R"({"id":"1","kind":"invoke","name":"x"})"),
                           std::string(R"({"id":1,"kind":"invoke","name":{"a":[1]}})"), std::string(100000, '['),
                           std::string("{\"id\":1,\"kind\":\"invoke\",\"name\":\"\xff\"}\n{}")})
    EXPECT_FALSE(parse_bridge_call(text)) << text.substr(0, 60);
}

// With an id the caller is answered with an error instead, one that names
// what is wrong with the message.
TEST(BridgeMessage, BadShapeOrBodyWithAnIdIsMarkedMalformed) {
  const struct {
    const char* text;
    // A fragment looked for inside the reason, so the wording around it may differ.
    const char* reason;
  } cases[] = {
      {"{\"id\":1,\"kind\":\"invoke\"}\n{}", "missing command name"},
      {"{\"id\":1,\"kind\":\"invoke\",\"name\":3}\n{}", "missing command name"},
      {"{\"id\":1,\"kind\":\"op\",\"facility\":\"fs\"}\n{}", "missing facility or operation"},
      {"{\"id\":1,\"kind\":\"other\"}\n{}", "unknown kind"},
      {"{\"id\":1,\"kind\":\"invoke\",\"name\":\"x\"}\n[1]", "invalid args for x: expected an object"},
      {"{\"id\":1,\"kind\":\"invoke\",\"name\":\"x\"}\n\"s\"", "invalid args for x: expected an object"},
      // Bodies that do not parse at all: the reader's reason is passed on.
      {"{\"id\":1,\"kind\":\"invoke\",\"name\":\"set_config\"}\n{\"cfg\":{\"n\":1e400}}", "number overflow"},
      {"{\"id\":1,\"kind\":\"invoke\",\"name\":\"x\"}\n{\"a\":", "parse error"},
      {"{\"id\":1,\"kind\":\"invoke\",\"name\":\"x\"}\n{\"a\":\"\xff\"}", "invalid string"},
      {"{\"id\":1,\"kind\":\"invoke\",\"name\":\"x\"}\nundefined", "parse error"},
  };
  for (const auto& c : cases) {
    auto call = parse_bridge_call(c.text);
    ASSERT_TRUE(call) << c.text;
    ASSERT_TRUE(call->malformed) << c.text;
    EXPECT_NE(call->malformed->find(c.reason), std::string::npos) << *call->malformed;
    // The JSON library starts its exception texts with a bracketed tag of this form; the caller
    // gets the reason without it.
    EXPECT_EQ(call->malformed->find("[json.exception"), std::string::npos) << *call->malformed;
  }
}

// Writing a value out recurses once per level, so nesting beyond any real
// payload is answered with an error before anything handles it.
TEST(BridgeMessage, DeeplyNestedArgumentsAreMarkedMalformed) {
  auto nested = [](std::size_t depth) {
    return "{\"id\":1,\"kind\":\"invoke\",\"name\":\"x\"}\n{\"a\":" + std::string(depth, '[') +
           std::string(depth, ']') + "}";
  };
  // The header is sound and only the body is deep, so the id can be read and the call is marked
  // instead of dropped.
  auto deep = parse_bridge_call(nested(200000));
  ASSERT_TRUE(deep);
  EXPECT_EQ(deep->malformed, "invalid bridge message: nested too deeply");
  EXPECT_TRUE(deep->args.empty());
  // The limit lies somewhere between these two depths; the test fixes only that 100 levels pass
  // and 200000 do not.
  auto fair = parse_bridge_call(nested(100));
  ASSERT_TRUE(fair);
  EXPECT_FALSE(fair->malformed);
}

// JSON.stringify writes a lone surrogate as a \u escape, which no UTF-8 reader
// takes; it becomes U+FFFD and the call goes through.
TEST(BridgeMessage, LoneSurrogatesBecomeReplacementCharacters) {
  const struct {
    std::string in, out;
  } cases[] = {
      {R"("bob\ud83d")", R"("bob\uFFFD")"},
      {R"("\udc00x")", R"("\uFFFDx")"},
      {R"("\ud83d\ud83d\ude00")", R"("\uFFFD\ud83d\ude00")"},
      {R"("\ud83d\ude00")", R"("\ud83d\ude00")"},
      {R"("\\ud83d")", R"("\\ud83d")"},
      {R"("\\\ud83d")", R"("\\\uFFFD")"},
      {R"("\u00e9\n\ud800")", R"("\u00e9\n\uFFFD")"},
      {R"("\ud8")", R"("\ud8")"},
  };
  for (const auto& c : cases) {
    std::string text = c.in;
    mend_lone_surrogates(text);
    EXPECT_EQ(text, c.out) << c.in;
  }

  auto call = parse_bridge_call(
      "{\"id\":3,\"kind\":\"invoke\",\"name\":\"set_config\"}\n{\"cfg\":{\"remember_username\":\"bob\\ud83d\"}}");
  ASSERT_TRUE(call);
  // The reason is dereferenced only when the expectation fails, which is just when there is one.
  EXPECT_FALSE(call->malformed) << *call->malformed;
  EXPECT_EQ(call->args["cfg"]["remember_username"], "bob\xEF\xBF\xBD");
  // The header is mended like the body. EF BF BD is U+FFFD in UTF-8.
  auto name = parse_bridge_call("{\"id\":4,\"kind\":\"invoke\",\"name\":\"x\\udfff\"}\n{}");
  ASSERT_TRUE(name);
  EXPECT_EQ(name->name, "x\xEF\xBF\xBD");
}

// A piece is the key, a stamp of 32 lowercase hex digits, one flag and the text. The flag "+" says
// more will follow, "." marks the last piece, and the text may be empty.
TEST(BridgeMessage, PiecesNeedTheKeyAStampAndAFlag) {
  const std::string key = "0123456789abcdefghij";
  const std::string stamp = "0123456789abcdef0123456789abcdef";
  auto more = read_chunk(key + stamp + "+abc", key);
  ASSERT_TRUE(more);
  EXPECT_FALSE(more->last);
  EXPECT_EQ(more->stamp, stamp);
  EXPECT_EQ(more->text, "abc");
  auto last = read_chunk(key + stamp + ".", key);
  ASSERT_TRUE(last);
  EXPECT_TRUE(last->last);
  EXPECT_EQ(last->text, "");
  for (const std::string& posted :
       {"1123456789abcdefghij" + stamp + ".x", key + stamp, key + stamp + "x", std::string("."),
        "0123456789abcdefghi" + stamp + ".x", key + ".x", key + stamp.substr(1) + ".x",
        key + "0123456789ABCDEF0123456789abcdef.x", key + "0123456789abcdef0123456789abcdeg.x"})
    EXPECT_FALSE(read_chunk(posted, key)) << posted;
  // An empty key is a prefix of every text, so it has to be refused by itself; otherwise this
  // well-formed stamp and flag would pass.
  EXPECT_FALSE(read_chunk(stamp + ".x", ""));
}

// Reply texts are data: whatever they hold, the script stays one ASCII call.
TEST(BridgeMessage, RepliesAreEmbeddedAsInertStringLiterals) {
  const std::string nasty = "\"x\");alert(1);//\u2028\u2029</script>\n\\\xff";
  const std::string stamp = "00112233445566778899aabbccddeeff";
  const std::string script = settle_script(stamp, 42, false, nasty);
  // Unsigned, so that a byte above 0x7f is compared and printed by its value even where char is
  // signed.
  for (unsigned char c : script) EXPECT_TRUE(c >= 0x20 && c < 0x7f) << int(c);
  const std::string prefix =
      "window.__duskmereChannel&&window.__duskmereChannel.settle(\"00112233445566778899aabbccddeeff\",42,false,";
  ASSERT_TRUE(script.starts_with(prefix));
  ASSERT_TRUE(script.ends_with(");"));
  // The 2 takes off the closing ");", which leaves just the string literal. Parsing it gives back
  // the reply, with the stray 0xFF turned into U+FFFD.
  const json literal = json::parse(script.substr(prefix.size(), script.size() - prefix.size() - 2));
  EXPECT_EQ(literal, "\"x\");alert(1);//\u2028\u2029</script>\n\\\uFFFD");

  const std::string event = event_script(stamp, 3, "repair_progress", R"({"a":"\u2028"})", 9);
  EXPECT_EQ(event, R"(window.__duskmereChannel&&window.__duskmereChannel.event("00112233445566778899aabbccddeeff",3,"repair_progress","{\"a\":\"\\u2028\"}",9);)");
}

}  // namespace
