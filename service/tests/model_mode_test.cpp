// With AI settings in the environment, drafts come from the model endpoint: its text is relayed
// as it arrives, the final draft is stored, and its failures reach the page as an "error" event.
#include <atomic>
#include <functional>
#include <map>

#include "api_client.h"
#include "service_process.h"
#include "stand_in_server.h"

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

// The three pieces fixed_record streams, joined. Both the text relayed as "text" events and the
// final "done" draft must equal it byte for byte.
const std::string model_record = "【主訴】頭痛三天。\n【診斷】（未記載）";
// Only checked at the end of the first test, where the service's stderr must not contain it even
// after a failed model call.
const std::string model_key = "sk-test-secret-key-0123456789";

// The settings that point the service at a model endpoint.
Env model_settings(const std::string& base_url) {
  // Given to the service process as its environment. FakeModel never reads the model name, so any
  // value works there.
  return {{"CORVANE_AI_API_KEY", model_key}, {"CORVANE_AI_BASE_URL", base_url}, {"CORVANE_AI_MODEL", "fake-model"}};
}

// What the model streams, in pieces, given the system prompt it was sent.
using Writer = std::function<std::vector<std::string>(const std::string& system)>;

// Default writer: it ignores the prompt and splits model_record across its section markers.
// Relaying must therefore join the pieces without adding or dropping any text.
std::vector<std::string> fixed_record(const std::string&) { return {"【主訴】頭痛", "三天。\n【診斷】", "（未記載）"}; }

// A chat-completions endpoint on loopback that streams what its writer writes, or fails with 500.
class FakeModel {
 public:
  // writer_ is initialized before server_ because members are set up in declaration order. The
  // handler lambda captures this and calls answer on the server's side.
  explicit FakeModel(Writer writer = fixed_record)
      : writer_(std::move(writer)),
        server_([this](const test_http::Request& req, test_http::Reply& reply) { answer(req, reply); }) {}
  // Builds the base from the port server_ bound on loopback. The service adds its own request path
  // after /v1.
  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(server_.port()) + "/v1"; }
  // Takes effect on the next request. failing_ is atomic because answer runs on the server's
  // thread while the test thread sets it.
  void fail() { failing_ = true; }

 private:
  void answer(const test_http::Request& req, test_http::Reply& reply) {
    if (failing_) {
      reply.whole(500, "application/json", R"({"error": {"message": "overloaded"}})");
      return;
    }
    // Parses the body as JSON and passes the writer the content of the first message, which the
    // writers treat as the system prompt. A body without messages makes at throw.
    const auto request = nlohmann::json::parse(req.body);
    std::string body;
    for (const std::string& piece : writer_(request.at("messages").at(0).at("content"))) {
      // Each piece becomes one server-sent event holding a choices[0].delta.content chunk,
      // followed by a blank line: "data: {...}\n\n".
      body += "data: " + nlohmann::json{{"choices", {{{"delta", {{"content", piece}}}}}}}.dump() + "\n\n";
    }
    // Ends the stream in chat-completions form: an empty delta with finish_reason "stop", then the
    // [DONE] line.
    body += "data: " +
            nlohmann::json{{"choices", {{{"delta", nlohmann::json::object()}, {"finish_reason", "stop"}}}}}.dump() +
            "\n\ndata: [DONE]\n\n";
    reply.whole(200, "text/event-stream", body);
  }

  Writer writer_;
  std::atomic<bool> failing_{false};
  test_http::StandInServer server_;  // last: it stops before what its handler uses goes
};

TEST(ModelMode, DraftsComeFromTheModelAndFailuresStoreNothing) {
  FakeModel model;
  TempDir dir;
  ServiceProcess service(dir.path() / "records.db", {"--demo"}, model_settings(model.base_url()));
  Api api(service.port());
  api.login(service.demo_code());
  // mock being false confirms the AI settings took the service off its built-in drafting.
  EXPECT_EQ(api.get("/api/me").body.at("mock"), false);

  const long long visit = api.create_visit(api.create_patient("模型病人")).at("id");
  const auto events = generate(api, visit, "頭痛三天");
  ASSERT_FALSE(events.empty());
  std::string streamed;
  // Stops before the last event, which is checked as "done" just below, so only the relayed text
  // is gathered.
  for (std::size_t i = 0; i + 1 < events.size(); ++i) {
    if (events[i].name == "text") streamed += events[i].data.get<std::string>();
  }
  ASSERT_EQ(events.back().name, "done") << events.back().data;
  EXPECT_EQ(events.back().data, model_record);
  EXPECT_EQ(streamed, model_record);
  const auto history = api.get("/api/visits/" + std::to_string(visit) + "/history").body;
  ASSERT_EQ(history.at("revisions").size(), 1u);
  EXPECT_EQ(history.at("revisions")[0].at("content"), model_record);
  EXPECT_EQ(history.at("revisions")[0].at("author"), "ai");

  // From here every request gets 500. The second generation must end in "error" and leave the
  // history equal to the one captured above, still one revision.
  model.fail();
  const auto failed = generate(api, visit, "頭痛三天 畏寒");
  ASSERT_FALSE(failed.empty());
  EXPECT_EQ(failed.back().name, "error");
  EXPECT_FALSE(failed.back().data.get<std::string>().empty());
  EXPECT_EQ(api.get("/api/visits/" + std::to_string(visit) + "/history").body, history);
  EXPECT_EQ(service.stderr_text().find(model_key), std::string::npos);
}

TEST(ModelMode, CharactersNoRecordMayHoldAreRemovedBeforeTheDraftIsShownOrStored) {
  // A plain "\0" literal would end at the NUL. Giving the length 1 keeps the byte.
  const std::string nul("\0", 1);
  FakeModel model([nul](const std::string&) {
    // The same split as fixed_record, with NUL, ESC, DEL, U+202E, U+2028, U+2066 and U+0085
    // inserted. Once those are removed the text equals model_record.
    return std::vector<std::string>{"【主訴】頭" + nul + "痛\x1b", "三天\u202e。\x7f\n【診斷】\u2028",
                                    "\u2066（未記載）\u0085"};
  });
  TempDir dir;
  ServiceProcess service(dir.path() / "records.db", {"--demo"}, model_settings(model.base_url()));
  Api api(service.port());
  api.login(service.demo_code());
  const long long visit = api.create_visit(api.create_patient("模型病人")).at("id");
  const auto events = generate(api, visit, "頭痛三天");
  ASSERT_FALSE(events.empty());
  ASSERT_EQ(events.back().name, "done") << events.back().data;
  std::string streamed;
  for (const auto& event : events) {
    if (event.name == "text") streamed += event.data.get<std::string>();
    // The cleaning has to happen while streaming. No "reset" may be sent, so the streamed pieces
    // alone must already add up to model_record.
    EXPECT_NE(event.name, "reset");
  }
  EXPECT_EQ(streamed, model_record);
  EXPECT_EQ(events.back().data, model_record);
  const auto stored = api.get("/api/visits/" + std::to_string(visit) + "/history").body.at("revisions");
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].at("content"), model_record);
  EXPECT_EQ(api.post("/api/visits/" + std::to_string(visit) + "/sign").status, 200);
}

// A model that keeps to its prompt: each section the prompt's order names, in that order, with
// what the notes give for it.
Writer keeps_to_the_prompt(std::map<std::string, std::string> given) {
  return [given = std::move(given)](const std::string& system) {
    const std::string order_line = "段落依下列順序：";
    const std::size_t line = system.find(order_line);
    // Keeps the order line up to its newline, or to the end if there is none. If the label is
    // missing, the order is empty and the writer returns no pieces.
    const std::string order = line == std::string::npos ? "" : system.substr(line, system.find('\n', line) - line);
    std::vector<std::string> pieces;
    // Walks each 【name】 in the order line. For example, an order naming 【主訴】 then 【診斷】, both in
    // given, yields "【主訴】…" then "\n【診斷】…". Names that given lacks are skipped.
    for (std::size_t open = order.find("【"); open != std::string::npos; open = order.find("【", open + 1)) {
      // 【 takes several bytes in UTF-8, so its byte size is skipped, not 1.
      const std::size_t name = open + std::string("【").size();
      const auto section = given.find(order.substr(name, order.find("】", name) - name));
      if (section == given.end()) continue;
      pieces.push_back((pieces.empty() ? "【" : "\n【") + section->first + "】" + section->second);
    }
    return pieces;
  };
}

TEST(ModelMode, ADraftWrittenAsThePromptAsksLeavesNoGapTheNotesCanFill) {
  const std::map<std::string, std::string> given = {
      {"主訴", "右側腰痛 3 天"},      {"現病史", "搬重物後起病"},
      {"舌診", "舌淡紅，苔白"},       {"脈診", "脈弦"},
      {"辨證", "氣滯血瘀"},           {"診斷", "M54.50"},
      {"治則", "活血化瘀、行氣止痛"}, {"處方", "身痛逐瘀湯 6g、杜仲 1g，一日三次，7天"},
      {"醫囑", "避免提重物，熱敷"}};
  FakeModel model(keeps_to_the_prompt(given));
  TempDir dir;
  ServiceProcess service(dir.path() / "records.db", {"--demo"}, model_settings(model.base_url()));
  Api api(service.port());
  api.login(service.demo_code());

  const long long visit = api.create_visit(api.create_patient("模型病人")).at("id");
  const auto events = generate(api, visit,
                               "右側腰痛3天 搬重物後起病 舌淡紅苔白 脈弦 氣滯血瘀 M54.50 活血化瘀 行氣止痛 "
                               "身痛逐瘀湯6g 杜仲1g tid 7天 避免提重物 熱敷");
  ASSERT_FALSE(events.empty());
  ASSERT_EQ(events.back().name, "done") << events.back().data;
  const std::string draft = events.back().data;
  for (const auto& [section, body] : given)
    EXPECT_NE(draft.find("【" + section + "】" + body), std::string::npos) << section << " missing from\n" << draft;

  const auto check = api.post("/api/visits/" + std::to_string(visit) + "/check");
  ASSERT_EQ(check.status, 200);
  // An empty gaps array means the check found nothing missing in a draft holding every given
  // section.
  EXPECT_EQ(check.body.at("gaps"), nlohmann::json::array()) << draft;
}

}  // namespace
}  // namespace corvane::test
