#include "bridge_message.h"

#include <gtest/gtest.h>

#include "bridge_answer.h"

namespace corvane::shell {
namespace {

constexpr std::string_view key = "0123456789abcdef0123456789abcdef";
constexpr std::string_view page = "corvane://app/index.html";

TEST(BridgeRequest, ReadsWhatTheBridgeScriptSends) {
  const auto text =
      parse_bridge_request(R"({"id":7,"key":"k","op":"clipboard.writeText","args":["主訴：頭痛\n舌淡紅\u0000"]})");
  ASSERT_TRUE(text);
  EXPECT_EQ(text->id, 7u);
  EXPECT_EQ(text->call.key, "k");
  EXPECT_EQ(text->call.operation, "clipboard.writeText");
  ASSERT_EQ(text->call.arguments.size(), 1u);
  EXPECT_EQ(std::get<std::string>(text->call.arguments[0]), std::string("主訴：頭痛\n舌淡紅") + '\0');

  const auto other =
      parse_bridge_request(R"({"id":9007199254740991,"key":"k","op":"x","args":[true,3,null,{},[],"s"]})");
  ASSERT_TRUE(other);
  EXPECT_EQ(other->id, 9007199254740991u);
  const auto& args = other->call.arguments;
  ASSERT_EQ(args.size(), 6u);
  EXPECT_EQ(std::get<bool>(args[0]), true);
  for (int i = 1; i < 5; ++i) EXPECT_TRUE(std::holds_alternative<OtherValue>(args[i])) << i;
  EXPECT_EQ(std::get<std::string>(args[5]), "s");
}

TEST(BridgeRequest, WithoutAnIdThereIsNothingToAnswer) {
  for (const auto* text : {"", "hello", "null", "[1]", "7", R"({"key":"k","op":"x","args":[]})", R"({"id":-1})",
                           R"({"id":1.5})", R"({"id":"1"})", R"({"id":1)", R"({"id":1,"args":["\ud800"]})"}) {
    EXPECT_FALSE(parse_bridge_request(text)) << text;
  }
}

TEST(BridgeRequest, MissingFieldsLeaveTheOperationOut) {
  const struct {
    const char* text;
    bool has_key;
  } cases[] = {{R"({"id":3})", false},
               {R"({"id":3,"key":"k"})", true},
               {R"({"id":3,"key":7})", false},
               {R"({"id":3,"key":"k","op":"x"})", true},
               {R"({"id":3,"key":"k","op":"x","args":"a"})", true},
               {R"({"id":3,"key":"k","op":1,"args":[]})", true}};
  for (const auto& c : cases) {
    const auto request = parse_bridge_request(c.text);
    ASSERT_TRUE(request) << c.text;
    EXPECT_EQ(request->id, 3u);
    EXPECT_EQ(request->call.key.has_value(), c.has_key) << c.text;
    EXPECT_FALSE(request->call.operation) << c.text;
  }
}

TEST(BridgeReply, IsJsonWithTheErrorEscaped) {
  EXPECT_EQ(bridge_reply(4, std::nullopt), R"({"id":4,"ok":true})");
  EXPECT_EQ(bridge_reply(5, "say \"no\"\\\n剪貼簿"), R"({"error":"say \"no\"\\\n剪貼簿","id":5,"ok":false})");
}

// The whole way through: each granted call reaches its platform action once, nothing else does.
TEST(AnswerBridgeMessage, CarriesOutWhatIsGrantedThroughThePlatformActions) {
  std::vector<std::string> done;
  bool platform_can = true;
  const PlatformActions actions{
      .write_clipboard_text =
          [&](const std::string& text) {
            done.push_back("clipboard " + text);
            return platform_can;
          },
      .keep_above =
          [&](bool on_top) {
            done.emplace_back(on_top ? "above" : "not above");
            return platform_can;
          },
  };
  const auto answer = [&](std::string_view op, std::string_view arg, std::string_view from = page) {
    const auto message = R"({"id":1,"key":")" + std::string(key) + R"(","op":")" + std::string(op) + R"(","args":[)" +
                         std::string(arg) + "]}";
    return answer_bridge_message(message, from, key, actions);
  };
  EXPECT_EQ(answer("clipboard.writeText", R"("病歷")"), R"({"id":1,"ok":true})");
  EXPECT_EQ(answer("window.setAlwaysOnTop", "true"), R"({"id":1,"ok":true})");
  EXPECT_EQ(answer("window.setAlwaysOnTop", R"("true")"),
            R"({"error":"corvane bridge: window.setAlwaysOnTop takes one boolean","id":1,"ok":false})");
  EXPECT_EQ(answer("clipboard.writeText", R"("x")", "https://example.com/"),
            R"({"error":"corvane bridge: calls are only accepted from the application page","id":1,"ok":false})");
  platform_can = false;
  EXPECT_EQ(answer("clipboard.writeText", R"("x")"),
            R"({"error":"corvane bridge: the clipboard could not be written","id":1,"ok":false})");
  EXPECT_EQ(answer("window.setAlwaysOnTop", "false"),
            R"({"error":"corvane bridge: the window could not be kept on top","id":1,"ok":false})");
  EXPECT_EQ(done, (std::vector<std::string>{"clipboard 病歷", "above", "clipboard x", "not above"}));
  EXPECT_FALSE(answer_bridge_message("not json", page, key, actions));
}

}  // namespace
}  // namespace corvane::shell
