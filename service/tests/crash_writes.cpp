/*
 * Drives one client through patient after patient, taking each from registration through visit
 * creation, generation, an edit and signing. After each acknowledged step it records in a WriteLog
 * what the service confirmed. While the writer runs, a watching thread reads only the atomic
 * counter; the list of steps is read after the writer returns. expect_acknowledged then checks
 * that list against a service: each patient must be found by exact name, and each visit, draft,
 * note, signature and audit action must be there up to the recorded stage.
 */
#include "crash_writes.h"

#include <algorithm>

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

// Caps the patients written per call, so a writer whose stop flag is never set still ends.
constexpr int most_patients = 200;
const std::string notes = "咳嗽三天 痰黃";

// Returns the audit actions of a history answer in the order the service lists them; `at` throws
// on a missing key, which fails the test.
std::vector<std::string> actions_of(const nlohmann::json& history) {
  std::vector<std::string> out;
  for (const auto& entry : history.at("audit")) out.push_back(entry.at("action"));
  return out;
}

bool has(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

}  // namespace

bool write_visits(int port, const std::string& token, const std::string& prefix, WriteLog& log,
                  const std::atomic<bool>& stop) {
  Api api(port);
  api.token = token;
  // Only this thread touches `done` until it returns.
  auto note = [&](const Acknowledged& step) {
    // A later step for the same patient overwrites that patient's entry, so `done` keeps one entry
    // per patient at its latest acknowledged stage, while every step adds one to `acks`.
    if (log.done.empty() || log.done.back().name != step.name) log.done.push_back(step);
    else log.done.back() = step;
    ++log.acks;
  };
  // Stores the failing request, its status and its raw body for the test's failure message, and
  // returns false so a caller can return the result directly.
  auto failed = [&](const std::string& request, const Answer& answer) {
    log.failure = request + " " + std::to_string(answer.status) + " " + answer.raw;
    return false;
  };
  // `stop` is read only between patients, so setting it lets the current patient finish all five
  // steps before the loop ends.
  for (int i = 0; i < most_patients && !stop; ++i) {
    Acknowledged step;
    step.name = prefix + std::to_string(i);
    const auto patient = api.post("/api/patients", {{"name", step.name}, {"sex", "男"}, {"birth_date", "1970-01-01"}});
    if (patient.status != 200) return failed("POST /api/patients", patient);
    step.patient = patient.body.at("id");
    note(step);

    const auto visit = api.post("/api/visits", {{"patient_id", step.patient}});
    if (visit.status != 200) return failed("POST /api/visits", visit);
    step.visit = visit.body.at("id");
    step.stage = visit_created;
    note(step);

    const std::string path = "/api/visits/" + std::to_string(step.visit);
    const auto stream = api.send("POST", path + "/generate", nlohmann::json{{"notes", notes}}.dump());
    // A 200 alone is not enough, because the stream also answers 200 when it carries an error
    // event; only a done event counts as an acknowledged generation.
    if (stream.status != 200 || stream.raw.find("event: done\n") == std::string::npos) {
      return failed("POST " + path + "/generate", stream);
    }
    // The done event carries the whole AI draft, which expect_acknowledged later compares with
    // revision 1.
    step.ai_draft = parse_events(stream.raw).back().data;
    step.stage = generated;
    note(step);

    // Adding the patient's name makes each doctor draft unique, so a draft saved on the wrong
    // visit would not match.
    step.doctor_draft = step.ai_draft + "\n【醫囑】" + step.name;
    const auto edit = api.put(path, {{"draft", step.doctor_draft}});
    if (edit.status != 200) return failed("PUT " + path, edit);
    step.stage = edited;
    note(step);

    const auto sign = api.post(path + "/sign");
    if (sign.status != 200) return failed("POST " + path + "/sign", sign);
    step.stage = signed_off;
    note(step);
  }
  return true;
}

void expect_acknowledged(Api& api, const std::vector<Acknowledged>& done) {
  for (const auto& step : done) {
    // The search finds 某某1 in 某某10 too; only the exact name counts.
    const auto found = api.get("/api/patients?q=" + url_encoded(step.name)).body;
    std::vector<long long> same_name;
    for (const auto& patient : found) {
      if (patient.at("name") == step.name) same_name.push_back(patient.at("id"));
    }
    // Exactly one patient must have this name: none means an acknowledged write was lost, and two
    // means it was stored twice.
    EXPECT_EQ(same_name, std::vector<long long>{step.patient}) << step.name;
    // Each entry is checked only up to its recorded stage, because a step after it may or may not
    // have landed before the crash.
    if (step.stage < visit_created) continue;

    const auto visits = api.get("/api/patients/" + std::to_string(step.patient) + "/visits");
    // write_visits gives each patient exactly one visit, so any other count is an error.
    ASSERT_EQ(visits.body.size(), 1u) << step.name;
    const auto& visit = visits.body[0];
    EXPECT_EQ(visit.at("id"), step.visit) << step.name;
    const auto history = api.get("/api/visits/" + std::to_string(step.visit) + "/history").body;
    const auto actions = actions_of(history);
    EXPECT_TRUE(has(actions, "create_visit")) << step.name;
    if (step.stage >= generated) {
      EXPECT_TRUE(has(actions, "ai_draft")) << step.name;
      ASSERT_GE(history.at("revisions").size(), 1u) << step.name;
      EXPECT_EQ(history.at("revisions")[0].at("content"), step.ai_draft);
      EXPECT_EQ(visit.at("notes"), notes);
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
}

}  // namespace corvane::test
