#include <gtest/gtest.h>

#include "bridge_policy.h"

namespace corvane::shell {
namespace {

constexpr std::string_view key = "0123456789abcdef0123456789abcdef";
constexpr std::string_view page = "corvane://app/index.html";

BridgeCall call(std::optional<std::string> op, std::vector<BridgeArgument> args,
                std::string page_url = std::string(page), std::optional<std::string> with_key = std::string(key)) {
  return {std::move(page_url), std::move(with_key), std::move(op), std::move(args)};
}

// The operation granted and the argument it is carried out with.
template <typename T>
void expect_granted(const BridgeDecision& decision, std::string_view operation, const T& argument) {
  ASSERT_TRUE(std::holds_alternative<GrantedCall>(decision));
  const auto& granted = std::get<GrantedCall>(decision);
  EXPECT_EQ(granted.operation->name, operation);
  ASSERT_TRUE(std::holds_alternative<T>(granted.argument));
  EXPECT_EQ(std::get<T>(granted.argument), argument);
}

TEST(BridgePolicy, GrantsClipboardTextAndAlwaysOnTop) {
  expect_granted(check_bridge_call(call("clipboard.writeText", {std::string("【主訴】頭痛\n（未記載）")}), key),
                 "clipboard.writeText", std::string("【主訴】頭痛\n（未記載）"));
  expect_granted(check_bridge_call(call("clipboard.writeText", {std::string()}), key), "clipboard.writeText",
                 std::string());
  for (bool flag : {true, false}) {
    expect_granted(check_bridge_call(call("window.setAlwaysOnTop", {flag}), key), "window.setAlwaysOnTop", flag);
  }
}

struct RefusedCase {
  std::string_view why;
  BridgeCall call;
  std::string_view message;  // part of the refusal the page sees
};

TEST(BridgePolicy, RefusesEverythingElseWithAMessage) {
  const RefusedCase cases[] = {
      {"read the clipboard", call("clipboard.readText", {}), "not permitted: clipboard.readText"},
      {"write HTML", call("clipboard.writeHtml", {std::string("<b>x</b>")}), "not permitted"},
      {"resize", call("window.setSize", {OtherValue{}}), "not permitted: window.setSize"},
      {"close", call("window.close", {}), "not permitted: window.close"},
      {"unknown name", call("shell.open", {std::string("https://example.com")}), "not permitted"},
      {"empty name", call("", {}), "not permitted"},
      {"text not a string", call("clipboard.writeText", {OtherValue{}}), "takes one string"},
      {"text a boolean", call("clipboard.writeText", {true}), "takes one string"},
      {"no text", call("clipboard.writeText", {}), "takes one string"},
      {"two texts", call("clipboard.writeText", {std::string("a"), std::string("b")}), "takes one string"},
      {"text with U+0000", call("clipboard.writeText", {std::string("頭痛") + '\0' + "三天"}),
       "clipboard.writeText cannot carry U+0000"},
      {"flag a string", call("window.setAlwaysOnTop", {std::string("true")}), "takes one boolean"},
      {"flag a number", call("window.setAlwaysOnTop", {OtherValue{}}), "takes one boolean"},
      {"no flag", call("window.setAlwaysOnTop", {}), "takes one boolean"},
      {"malformed message", call(std::nullopt, {}), "malformed"},
      {"not through the bridge", call("clipboard.writeText", {std::string("x")}, std::string(page), std::nullopt),
       "through the page bridge"},
      {"wrong key", call("clipboard.writeText", {std::string("x")}, std::string(page), "guess"),
       "through the page bridge"},
      {"page elsewhere", call("clipboard.writeText", {std::string("x")}, "https://example.com/"),
       "from the application page"},
      {"look-alike origin", call("clipboard.writeText", {std::string("x")}, "corvane://app.evil/"),
       "from the application page"},
      {"no page", call("window.setAlwaysOnTop", {true}, ""), "from the application page"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const auto decision = check_bridge_call(c.call, key);
    ASSERT_TRUE(std::holds_alternative<Refusal>(decision));
    EXPECT_NE(std::get<Refusal>(decision).message.find(c.message), std::string::npos)
        << std::get<Refusal>(decision).message;
  }
}

TEST(BridgePolicy, KeysAreFreshHexEachStart) {
  const auto first = new_bridge_key();
  EXPECT_EQ(first.size(), 32u);
  EXPECT_EQ(first.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(first, new_bridge_key());
}

}  // namespace
}  // namespace corvane::shell
