// With AI settings in the environment, drafts come from the model endpoint: its text is relayed
// as it arrives, the final draft is stored, and its failures reach the page as an "error" event.
#include <atomic>
#include <thread>

#include "api_client.h"
#include "service_process.h"

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

const std::string model_record = "【主訴】頭痛三天。\n【診斷】（未記載）";

// A chat-completions endpoint on loopback that streams a fixed record, or fails with 500.
class FakeModel {
 public:
  FakeModel() {
    server_.Post("/v1/chat/completions", [this](const httplib::Request&, httplib::Response& res) {
      if (failing_) {
        res.status = 500;
        res.set_content(R"({"error": {"message": "overloaded"}})", "application/json");
        return;
      }
      std::string body;
      for (const std::string piece : {"【主訴】頭痛", "三天。\n【診斷】", "（未記載）"}) {
        body += "data: " + nlohmann::json{{"choices", {{{"delta", {{"content", piece}}}}}}}.dump() + "\n\n";
      }
      body += "data: " + nlohmann::json{{"choices", {{{"delta", nlohmann::json::object()}, {"finish_reason", "stop"}}}}}.dump() +
              "\n\ndata: [DONE]\n\n";
      res.set_content(body, "text/event-stream");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~FakeModel() {
    server_.stop();
    thread_.join();
  }
  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/v1"; }
  void fail() { failing_ = true; }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::atomic<bool> failing_{false};
};

TEST(ModelMode, DraftsComeFromTheModelAndFailuresStoreNothing) {
  FakeModel model;
  TempDir dir;
  const std::string key = "sk-test-secret-key-0123456789";
  ServiceProcess service(dir.path() / "records.db", {"--demo"},
                         {{"CORVANE_AI_API_KEY", key}, {"CORVANE_AI_BASE_URL", model.base_url()},
                          {"CORVANE_AI_MODEL", "fake-model"}});
  Api api(service.port());
  api.login(service.demo_code());
  EXPECT_EQ(api.get("/api/me").body.at("mock"), false);

  const long long visit = api.create_visit(api.create_patient("模型病人")).at("id");
  const auto events = generate(api, visit, "頭痛三天");
  ASSERT_FALSE(events.empty());
  std::string streamed;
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

  model.fail();
  const auto failed = generate(api, visit, "頭痛三天 畏寒");
  ASSERT_FALSE(failed.empty());
  EXPECT_EQ(failed.back().name, "error");
  EXPECT_FALSE(failed.back().data.get<std::string>().empty());
  EXPECT_EQ(api.get("/api/visits/" + std::to_string(visit) + "/history").body, history);
  EXPECT_EQ(service.stderr_text().find(key), std::string::npos);
}

}  // namespace
}  // namespace corvane::test
