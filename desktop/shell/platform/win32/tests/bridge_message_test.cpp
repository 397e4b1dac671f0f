/*
 * Checks parse_bridge_message and bridge_reply against the text the bridge script posts:
 * line-feed-separated fields for an id, a key, an operation, a type letter and a value. An "s"
 * value keeps every later line, "b" gives a bool only for "true" or "false", and anything else
 * becomes OtherValue. A message without a usable id yields nothing at all. A valid id with missing
 * later fields still parses, with the missing parts absent, so the caller can still answer that
 * id.
 */
#include "bridge_message.h"

#include <gtest/gtest.h>

namespace corvane::shell::platform::win32 {
namespace {

TEST(ParseBridgeMessage, ReadsTheFieldsTheBridgeScriptSends) {
  const auto text = parse_bridge_message("7\nkey\nclipboard.writeText\ns\n主訴：頭痛\n舌淡紅");
  ASSERT_TRUE(text);
  EXPECT_EQ(text->id, 7u);
  EXPECT_EQ(text->call.key, "key");
  EXPECT_EQ(text->call.operation, "clipboard.writeText");
  ASSERT_EQ(text->call.arguments.size(), 1u);
  // The argument keeps its own line feed: everything after the fourth separator is the value, so a
  // note of several lines arrives whole.
  EXPECT_EQ(std::get<std::string>(text->call.arguments[0]), "主訴：頭痛\n舌淡紅");

  for (const auto& [value, flag] : {std::pair{"true", true}, std::pair{"false", false}}) {
    const auto pin = parse_bridge_message(std::string("12\nkey\nwindow.setAlwaysOnTop\nb\n") + value);
    ASSERT_TRUE(pin);
    EXPECT_EQ(std::get<bool>(pin->call.arguments.at(0)), flag);
  }
}

TEST(ParseBridgeMessage, AnythingButAStringOrABooleanIsAnotherValue) {
  // A bool whose text is not exactly "true" or "false", an unknown type letter such as "n", and an
  // empty bool all still parse, with OtherValue as the argument.
  for (const auto* text : {"1\nk\nop\nb\nyes", "1\nk\nop\nn\n3", "1\nk\nop\nb\n"}) {
    const auto message = parse_bridge_message(text);
    ASSERT_TRUE(message) << text;
    EXPECT_TRUE(std::holds_alternative<OtherValue>(message->call.arguments.at(0))) << text;
  }
}

TEST(ParseBridgeMessage, WithoutAnIdThereIsNothingToAnswer) {
  // Each of these fails on the first line: it is empty, not a number, negative, a sixteen-digit
  // number the parser rejects, or an empty line before the key.
  for (const auto* text : {"", "hello", "x\nk\nop\ns\nt", "-1\nk\nop\ns\nt", "1234567890123456\nk\nop\ns\nt", "\nk"}) {
    EXPECT_FALSE(parse_bridge_message(text)) << text;
  }
}

TEST(ParseBridgeMessage, MissingFieldsLeaveTheOperationOut) {
  const struct {
    const char* text;
    bool has_key;
  } cases[] = {{"3", false}, {"3\nkey", true}, {"3\nkey\n", true}, {"3\nkey\nop", true}, {"3\nkey\nop\ns", true}};
  for (const auto& c : cases) {
    const auto message = parse_bridge_message(c.text);
    ASSERT_TRUE(message) << c.text;
    EXPECT_EQ(message->id, 3u);
    EXPECT_EQ(message->call.key.has_value(), c.has_key) << c.text;
    EXPECT_FALSE(message->call.operation) << c.text;
  }
}

TEST(BridgeReply, IsJsonWithTheErrorEscaped) {
  EXPECT_EQ(bridge_reply(4, std::nullopt), R"({"corvaneReply":4})");
  EXPECT_EQ(bridge_reply(5, "say \"no\"\\\n剪貼簿"), R"({"corvaneReply":5,"error":"say \"no\"\\\u000a剪貼簿"})");
}

}  // namespace
}  // namespace corvane::shell::platform::win32
