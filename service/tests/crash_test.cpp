// A crash in the middle of a run of writes loses nothing that was acknowledged.
#include <atomic>
#include <mutex>
#include <thread>

#include "api_client.h"
#include "service_process.h"

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

enum Stage { patient_created, visit_created, generated, edited, signed_off };

struct Acknowledged {
  std::string name;
  long long patient = 0;
  long long visit = 0;
  std::string ai_draft;
  std::string doctor_draft;
  Stage stage = patient_created;
};

// Walks patients through a whole visit until a request fails, noting each acknowledged step.
void write_until_failure(int port, const std::string& token, std::vector<Acknowledged>& done, std::mutex& lock,
                         std::atomic<int>& acks) {
  Api api(port);
  api.token = token;
  auto note = [&](const Acknowledged& step) {
    std::lock_guard guard(lock);
    if (done.empty() || done.back().name != step.name) done.push_back(step);
    else done.back() = step;
    ++acks;
  };
  for (int i = 0; i < 200; ++i) {
    Acknowledged step;
    step.name = "當機測試" + std::to_string(i);
    const auto patient = api.post("/api/patients", {{"name", step.name}, {"sex", "男"}, {"birth_date", "1970-01-01"}});
    if (patient.status != 200) return;
    step.patient = patient.body.at("id");
    note(step);

    const auto visit = api.post("/api/visits", {{"patient_id", step.patient}});
    if (visit.status != 200) return;
    step.visit = visit.body.at("id");
    step.stage = visit_created;
    note(step);

    const std::string path = "/api/visits/" + std::to_string(step.visit);
    const auto stream = api.send("POST", path + "/generate", nlohmann::json{{"notes", "咳嗽三天 痰黃"}}.dump());
    if (stream.status != 200 || stream.raw.find("event: done\n") == std::string::npos) return;
    step.ai_draft = parse_events(stream.raw).back().data;
    step.stage = generated;
    note(step);

    step.doctor_draft = step.ai_draft + "\n【醫囑】第 " + std::to_string(i) + " 位";
    if (api.put(path, {{"draft", step.doctor_draft}}).status != 200) return;
    step.stage = edited;
    note(step);

    if (api.post(path + "/sign").status != 200) return;
    step.stage = signed_off;
    note(step);
  }
}

std::vector<std::string> actions_of(const nlohmann::json& history) {
  std::vector<std::string> out;
  for (const auto& entry : history.at("audit")) out.push_back(entry.at("action"));
  return out;
}

bool has(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

TEST(Crash, EveryAcknowledgedChangeAndItsAuditSurviveAKill) {
  TempDir dir;
  const auto db = dir.path() / "records.db";
  std::vector<Acknowledged> done;
  std::mutex lock;
  std::atomic<int> acks{0};
  std::string token;
  {
    ServiceProcess service(db, {"--demo"}, {{"CORVANE_DEMO_CHUNK_MS", "0"}});
    Api api(service.port());
    api.login(service.demo_code());
    token = api.token;
    std::atomic<bool> finished{false};
    std::thread writer([&] {
      write_until_failure(service.port(), token, done, lock, acks);
      finished = true;
    });
    while (acks < 37 && !finished) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    service.kill_hard();
    writer.join();
  }
  ASSERT_GE(done.size(), 5u);

  ServiceProcess restarted(db);
  Api api(restarted.port());
  api.token = token;
  for (const auto& step : done) {
    const auto found = api.get("/api/patients?q=" + httplib::detail::encode_query_param(step.name));
    ASSERT_EQ(found.body.size(), 1u) << step.name;
    EXPECT_EQ(found.body[0].at("id"), step.patient);
    if (step.stage < visit_created) continue;

    const auto visits = api.get("/api/patients/" + std::to_string(step.patient) + "/visits");
    ASSERT_EQ(visits.body.size(), 1u) << step.name;
    const auto& visit = visits.body[0];
    const auto history = api.get("/api/visits/" + std::to_string(step.visit) + "/history").body;
    const auto actions = actions_of(history);
    EXPECT_TRUE(has(actions, "create_visit")) << step.name;
    if (step.stage >= generated) {
      EXPECT_TRUE(has(actions, "ai_draft")) << step.name;
      ASSERT_GE(history.at("revisions").size(), 1u) << step.name;
      EXPECT_EQ(history.at("revisions")[0].at("content"), step.ai_draft);
      EXPECT_EQ(visit.at("notes"), "咳嗽三天 痰黃");
    }
    if (step.stage >= edited) {
      EXPECT_TRUE(has(actions, "doctor_edit")) << step.name;
      EXPECT_EQ(visit.at("draft"), step.doctor_draft);
    }
    if (step.stage >= signed_off) {
      EXPECT_TRUE(has(actions, "sign")) << step.name;
      EXPECT_EQ(visit.at("status"), "signed");
      EXPECT_NE(visit.at("signed_at"), "");
    }
  }
  EXPECT_EQ(db_text(db, "PRAGMA integrity_check"), "ok");
}

}  // namespace
}  // namespace corvane::test
