// A follow-up's generation gives the model the patient's latest signed record, so its notes may
// carry the prescription forward; a first visit, an unsigned draft and another patient's record
// give it nothing.
#include <mutex>

#include "api_client.h"
#include "service_process.h"
#include "stand_in_server.h"

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

// A chat-completions endpoint on loopback that answers with a fixed record and keeps the user
// message of each request.
class RecordingModel {
 public:
  RecordingModel() : server_([this](const test_http::Request& req, test_http::Reply& reply) { answer(req, reply); }) {}
  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(server_.port()) + "/v1"; }
  std::string last_user() {
    std::lock_guard lock(mutex_);
    return last_user_;
  }

 private:
  void answer(const test_http::Request& req, test_http::Reply& reply) {
    {
      std::lock_guard lock(mutex_);
      last_user_ = nlohmann::json::parse(req.body).at("messages").at(1).at("content");
    }
    reply.whole(200, "text/event-stream",
                "data: " + nlohmann::json{{"choices", {{{"delta", {{"content", "【主訴】頭痛三天"}}}}}}}.dump() +
                    "\n\ndata: [DONE]\n\n");
  }

  std::mutex mutex_;
  std::string last_user_;
  test_http::StandInServer server_;  // last: it stops before what its handler uses goes
};

TEST(PreviousRecord, AFollowUpSendsTheLatestSignedRecordToTheModel) {
  RecordingModel model;
  TempDir dir;
  ServiceProcess service(dir.path() / "records.db", {"--demo"},
                         {{"CORVANE_AI_API_KEY", "sk-test-secret-key-0123456789"},
                          {"CORVANE_AI_BASE_URL", model.base_url()},
                          {"CORVANE_AI_MODEL", "fake-model"}});
  Api api(service.port());
  api.login(service.demo_code());
  const std::string label = "上次已簽署病歷";
  auto generated = [&](long long visit, const std::string& notes) {
    const auto events = generate(api, visit, notes);
    EXPECT_TRUE(!events.empty() && events.back().name == "done");
    return model.last_user();
  };
  auto visit_path = [](long long visit) { return "/api/visits/" + std::to_string(visit); };

  const long long patient = api.create_patient("複診病人");
  const long long first = api.create_visit(patient).at("id");
  EXPECT_EQ(generated(first, "頭痛三天 川芎茶調散 5g tid 7天").find(label), std::string::npos);
  const std::string signed_text = "【主訴】頭痛三天\n【處方】川芎茶調散 5g，每日三次（TID），7天";
  ASSERT_EQ(api.put(visit_path(first), {{"draft", signed_text}}).status, 200);
  ASSERT_EQ(api.post(visit_path(first) + "/sign").status, 200);

  // An open visit in between is not a record yet.
  const long long open = api.create_visit(patient).at("id");
  ASSERT_EQ(api.put(visit_path(open), {{"draft", "【主訴】尚未簽署的草稿"}}).status, 200);

  const long long follow_up = api.create_visit(patient).at("id");
  const std::string prompt = generated(follow_up, "頭痛改善 續前方");
  EXPECT_NE(prompt.find(label + " =====\n" + signed_text + "\n"), std::string::npos) << prompt;
  EXPECT_EQ(prompt.find("尚未簽署的草稿"), std::string::npos) << prompt;

  const long long other = api.create_visit(api.create_patient("初診病人")).at("id");
  EXPECT_EQ(generated(other, "腰痛3天 搬重物後").find(label), std::string::npos);
}

}  // namespace
}  // namespace corvane::test
