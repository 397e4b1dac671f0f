// The main path of every endpoint, as the page walks it.
#include <regex>
#include <set>

#include "demo_fixture.h"

namespace corvane::test {
namespace {

// Matches any text that begins with a YYYY-MM-DD date, so a timestamp passes whether or not a time
// follows the date.
const std::regex date_prefix(R"(^\d{4}-\d{2}-\d{2}.*)");

// Returns the audit actions of a history answer in the order given; `at` throws when "audit" is
// missing, which fails the test instead of giving an empty list.
std::vector<std::string> actions(const nlohmann::json& history) {
  std::vector<std::string> out;
  for (const auto& entry : history.at("audit")) out.push_back(entry.at("action"));
  return out;
}

// The demo code is typed again twice, once lowercased with its dashes removed and once padded with
// spaces, and both forms must sign in as the demo user.
TEST_F(DemoService, SignInAcceptsTheCodeAsTypedAndGivesAFreshTokenEachTime) {
  std::string lower_without_dashes;
  for (const char c : service.demo_code()) {
    if (c != '-') lower_without_dashes += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  // The set starts with the fixture's own token, so a final size of three shows that each of the
  // two extra sign-ins got a new token.
  std::set<std::string> tokens = {api.token};
  for (const std::string& typed : {lower_without_dashes, " " + service.demo_code() + " "}) {
    Api other(service.port());
    const auto answer = other.post("/api/login", {{"invite_code", typed}});
    ASSERT_EQ(answer.status, 200) << typed;
    EXPECT_EQ(answer.body.at("user").at("name"), "林志明");
    EXPECT_EQ(answer.body.at("user").at("clinic_name"), "示範中醫診所");
    EXPECT_EQ(answer.body.at("mock"), true);
    tokens.insert(answer.body.at("token").get<std::string>());
  }
  EXPECT_EQ(tokens.size(), 3u);
  // Each of the three tokens must still work on its own, so a later sign-in does not revoke an
  // earlier one.
  for (const auto& token : tokens) {
    Api other(service.port());
    other.token = token;
    const auto me = other.get("/api/me");
    EXPECT_EQ(me.status, 200);
    EXPECT_EQ(me.body.at("user").at("name"), "林志明");
    EXPECT_EQ(me.body.at("mock"), true);
  }
}

TEST_F(DemoService, DemoClinicHasPatientsWithSignedVisitsRevisionsAndAudit) {
  const auto patients = api.get("/api/patients?q=");
  ASSERT_EQ(patients.status, 200);
  ASSERT_GE(patients.body.size(), 5u);
  int with_history = 0;
  for (const auto& patient : patients.body) {
    EXPECT_TRUE(patient.at("id").is_number_integer());
    EXPECT_TRUE(patient.at("name").is_string());
    EXPECT_TRUE(patient.at("chart_no").is_string());
    EXPECT_TRUE(patient.at("sex") == "女" || patient.at("sex") == "男");
    EXPECT_TRUE(std::regex_match(patient.at("birth_date").get<std::string>(), date_prefix));
    // A patient never seen has a null last visit and no history to check; any other patient must
    // have at least one visit.
    if (patient.at("last_visit").is_null()) continue;
    EXPECT_TRUE(std::regex_match(patient.at("last_visit").get<std::string>(), date_prefix));

    const auto visits = api.get("/api/patients/" + std::to_string(patient.at("id").get<long long>()) + "/visits");
    ASSERT_EQ(visits.status, 200);
    ASSERT_FALSE(visits.body.empty());
    // Visits come back newest first, as the loop below checks, so element 0 is the latest visit
    // and must be signed.
    const auto& visit = visits.body.at(0);
    EXPECT_EQ(visit.at("status"), "signed");
    EXPECT_NE(visit.at("draft").get<std::string>().find("【主訴】"), std::string::npos);
    EXPECT_FALSE(visit.at("notes").get<std::string>().empty());
    EXPECT_FALSE(visit.at("signed_at").get<std::string>().empty());
    // created_at values are compared as strings; in a date-first format string order is time
    // order, so each must be at or after the next.
    for (std::size_t i = 1; i < visits.body.size(); ++i) {
      EXPECT_GE(visits.body[i - 1].at("created_at").get<std::string>(),
                visits.body[i].at("created_at").get<std::string>());
    }

    const auto history = api.get(visit_path(visit.at("id"), "/history"));
    ASSERT_EQ(history.status, 200);
    const auto& revisions = history.body.at("revisions");
    // Expects two revisions: version 1 written by the AI, whose content has the marker for an
    // unrecorded section, and the doctor's edit, which equals the signed draft.
    ASSERT_EQ(revisions.size(), 2u);
    EXPECT_EQ(revisions[0].at("version"), 1);
    EXPECT_EQ(revisions[0].at("author"), "ai");
    EXPECT_NE(revisions[0].at("content").get<std::string>().find("（未記載）"), std::string::npos);
    EXPECT_EQ(revisions[1].at("author"), "doctor");
    EXPECT_EQ(revisions[1].at("content"), visit.at("draft"));
    // In the seeded visits the gap check comes before the doctor's edit, while in the live flow
    // below the edit comes first.
    EXPECT_EQ(actions(history.body),
              (std::vector<std::string>{"create_visit", "ai_draft", "gap_check", "doctor_edit", "sign", "copy"}));
    ++with_history;
  }
  EXPECT_GE(with_history, 4);
}

TEST_F(DemoService, SearchMatchesNameOrChartNumberAnywhereAndListsNewestFirst) {
  // The name contains % and _ so that a query made of either character alone matches only this
  // patient, and only if the service takes it literally and not as a LIKE wildcard.
  const long long first = api.create_patient("歐陽%娜_娜");
  // The surrounding spaces must be trimmed when the patient is saved, as the name check below
  // shows.
  const long long second = api.create_patient("  司馬光  ", "男", "1990-01-31");

  auto list = api.get("/api/patients?q=");
  ASSERT_EQ(list.status, 200);
  // With an empty query the newest patient comes first, so the second patient created leads.
  EXPECT_EQ(list.body.at(0).at("id"), second);
  EXPECT_EQ(list.body.at(1).at("id"), first);
  EXPECT_EQ(list.body.at(0).at("name"), "司馬光");
  EXPECT_TRUE(list.body.at(0).at("last_visit").is_null());
  const std::string chart_no = list.body.at(0).at("chart_no");

  struct Case {
    std::string query;
    std::vector<long long> expected;
  };
  // Cases: a character in one name, the wildcard characters, the chart number from its third byte
  // on (so matches need not start at the beginning), each wildcard alone, and a name that matches
  // no one.
  const std::vector<Case> cases = {
      {"馬", {second}}, {"%娜_", {first}}, {chart_no.substr(2), {second}},
      {"%", {first}},   {"_", {first}},    {"沒有這個人", {}},
  };
  for (const auto& c : cases) {
    const auto found = api.get("/api/patients?q=" + url_encoded(c.query));
    ASSERT_EQ(found.status, 200) << c.query;
    std::vector<long long> ids;
    for (const auto& patient : found.body) ids.push_back(patient.at("id"));
    EXPECT_EQ(ids, c.expected) << c.query;
  }

  // Adds 52 more patients to go past a limit of 50; both the empty query and a query matching all
  // 52 same-name patients must return exactly 50.
  for (int i = 0; i < 52; ++i) api.create_patient("同名" + std::to_string(i));
  EXPECT_EQ(api.get("/api/patients?q=").body.size(), 50u);
  EXPECT_EQ(api.get("/api/patients?q=同名").body.size(), 50u);

  // Seeing a patient moves them to the top of the empty query.
  api.create_visit(first);
  EXPECT_EQ(api.get("/api/patients?q=").body.at(0).at("id"), first);
}

// Takes one visit through its whole life, then checks its history, the database's refusal to
// rewrite records, and what the access log and stderr leave out.
TEST_F(DemoService, VisitGoesFromDraftThroughGenerationEditCheckSignAndCopy) {
  const long long patient = api.create_patient("林小華", "女", "1988-08-08");
  const auto created = api.create_visit(patient);
  EXPECT_EQ(created.at("status"), "draft");
  EXPECT_EQ(created.at("draft"), "");
  EXPECT_EQ(created.at("notes"), "");
  EXPECT_EQ(created.at("signed_at"), "");
  EXPECT_TRUE(std::regex_match(created.at("created_at").get<std::string>(), date_prefix));
  const long long id = created.at("id");

  const std::string notes = "頭痛三天 舌紅苔黃 脈浮數 銀翹散";
  const auto events = generate(api, id, notes);
  ASSERT_GE(events.size(), 2u);
  std::string streamed;
  // Every event but the last must be a text chunk, and the chunks joined in order must equal the
  // draft carried by the done event.
  for (std::size_t i = 0; i + 1 < events.size(); ++i) {
    EXPECT_EQ(events[i].name, "text");
    streamed += events[i].data.get<std::string>();
  }
  EXPECT_EQ(events.back().name, "done");
  const std::string draft = events.back().data;
  EXPECT_EQ(streamed, draft);

  // Generation alone must have saved the draft and the notes on the visit and set the patient's
  // last-visit date.
  auto visits = api.get("/api/patients/" + std::to_string(patient) + "/visits");
  ASSERT_EQ(visits.body.size(), 1u);
  EXPECT_EQ(visits.body[0].at("id"), id);
  EXPECT_EQ(visits.body[0].at("draft"), draft);
  EXPECT_EQ(visits.body[0].at("notes"), notes);
  EXPECT_TRUE(
      std::regex_match(api.get("/api/patients?q=林小華").body.at(0).at("last_visit").get<std::string>(), date_prefix));

  const std::string edited = draft + "\n【醫囑】多喝水。";
  // Saving an edit leaves the visit a draft; only signing changes its status.
  const auto saved = api.put(visit_path(id), {{"draft", edited}});
  ASSERT_EQ(saved.status, 200);
  EXPECT_EQ(saved.body.at("draft"), edited);
  EXPECT_EQ(saved.body.at("status"), "draft");

  // The list of gaps may be empty; each entry that is present needs string field, question and
  // reason values.
  const auto check = api.post(visit_path(id, "/check"));
  ASSERT_EQ(check.status, 200);
  ASSERT_TRUE(check.body.at("gaps").is_array());
  for (const auto& gap : check.body.at("gaps")) {
    for (const char* field : {"field", "question", "reason"}) EXPECT_TRUE(gap.at(field).is_string());
  }

  const auto signed_visit = api.post(visit_path(id, "/sign"));
  ASSERT_EQ(signed_visit.status, 200);
  EXPECT_EQ(signed_visit.body.at("status"), "signed");
  EXPECT_EQ(signed_visit.body.at("draft"), edited);
  EXPECT_FALSE(signed_visit.body.at("signed_at").get<std::string>().empty());

  const auto copied = api.post(visit_path(id, "/copied"));
  EXPECT_EQ(copied.status, 204);
  EXPECT_EQ(copied.raw, "");

  const auto history = api.get(visit_path(id, "/history"));
  ASSERT_EQ(history.status, 200);
  const auto& revisions = history.body.at("revisions");
  ASSERT_EQ(revisions.size(), 2u);
  EXPECT_EQ(revisions[0].at("version"), 1);
  EXPECT_EQ(revisions[0].at("author"), "ai");
  EXPECT_EQ(revisions[0].at("content"), draft);
  EXPECT_EQ(revisions[1].at("version"), 2);
  EXPECT_EQ(revisions[1].at("author"), "doctor");
  EXPECT_EQ(revisions[1].at("content"), edited);
  // Here the edit comes before the gap check, matching the order of the calls above.
  EXPECT_EQ(actions(history.body),
            (std::vector<std::string>{"create_visit", "ai_draft", "doctor_edit", "gap_check", "sign", "copy"}));
  for (const auto& entry : history.body.at("audit")) {
    EXPECT_EQ(entry.at("user_name"), "林志明");
    EXPECT_TRUE(entry.at("detail").is_string());
    EXPECT_TRUE(std::regex_match(entry.at("at").get<std::string>(), date_prefix));
  }

  // The stored history is append-only, and neither log holds what was typed or a secret.
  EXPECT_NE(db_exec(db, "UPDATE revisions SET content = 'x'"), "");
  // Deleting audit rows and changing a signed visit's draft must also be refused by the engine,
  // each with a non-empty error message.
  EXPECT_NE(db_exec(db, "DELETE FROM audit"), "");
  EXPECT_NE(db_exec(db, "UPDATE visits SET draft = 'x' WHERE id = " + std::to_string(id)), "");
  // The search, visit list and history reads above must each have left access-log rows.
  EXPECT_GE(db_integer(db, "SELECT count(*) FROM access_log WHERE what IN ('patient_search', 'visit_list', 'history')"),
            3);
  // Logged paths must contain neither the patient's name nor a query string, so search terms never
  // reach the access log.
  EXPECT_EQ(db_integer(db, "SELECT count(*) FROM access_log WHERE path LIKE '%林%' OR path LIKE '%?%'"), 0);
  const std::string log = service.stderr_text();
  // stderr must hold none of the token, the demo code, the patient's name or the notes, yet it
  // must record the sign request with its path and status.
  for (const std::string& secret : {api.token, service.demo_code(), std::string("林小華"), notes}) {
    EXPECT_EQ(log.find(secret), std::string::npos) << secret;
  }
  EXPECT_NE(log.find("POST /api/visits/" + std::to_string(id) + "/sign 200"), std::string::npos);
}

// Even when the client offers gzip, deflate or br, the stream answer must come uncompressed and
// marked no-cache.
TEST_F(DemoService, GenerationStreamsUncompressedAndShortNotesChangeNothing) {
  const long long id = new_visit();
  const auto compressed_offer =
      api.send("POST", visit_path(id, "/generate"),
               nlohmann::json{{"notes", "腰痛兩天"}, {"answers", nlohmann::json::array()}}.dump(),
               {{"Accept-Encoding", "gzip, deflate, br"}});
  ASSERT_EQ(compressed_offer.status, 200);
  EXPECT_EQ(compressed_offer.header("Content-Encoding"), "");
  EXPECT_EQ(compressed_offer.header("Cache-Control"), "no-cache");
  // parse_events fails the test on any malformed block, so a compressed body could not pass this
  // check.
  EXPECT_EQ(parse_events(compressed_offer.raw).back().name, "done");

  const auto before = api.get(visit_path(id, "/history")).body;
  // Empty, blank and one-character notes must each produce a single error event with a message and
  // leave the history unchanged.
  for (const std::string notes : {"", "  ", "頭"}) {
    const auto events = generate(api, id, notes);
    ASSERT_EQ(events.size(), 1u) << notes;
    EXPECT_EQ(events[0].name, "error");
    EXPECT_FALSE(events[0].data.get<std::string>().empty());
  }
  EXPECT_EQ(api.get(visit_path(id, "/history")).body, before);

  // A regeneration with answers sends the current draft back and stores a new version.
  const auto answers = nlohmann::json::array({{{"question", "主訴：持續多久？"}, {"answer", "兩天"}}});
  // The history ends with two revisions, one from the generation at the start of the test and one
  // from this call; the rejected attempts added none.
  const auto events = generate(api, id, "腰痛兩天", answers, "【主訴】腰痛");
  EXPECT_EQ(events.back().name, "done");
  EXPECT_EQ(api.get(visit_path(id, "/history")).body.at("revisions").size(), 2u);
}

// On a visit that was never generated, both the gap check and signing are refused with 409.
TEST_F(DemoService, GapCheckNeedsADraft) {
  const long long id = new_visit();
  const auto check = api.post(visit_path(id, "/check"));
  EXPECT_EQ(check.status, 409);
  EXPECT_FALSE(check.body.at("error").get<std::string>().empty());
  EXPECT_EQ(api.post(visit_path(id, "/sign")).status, 409);
}

}  // namespace
}  // namespace corvane::test
