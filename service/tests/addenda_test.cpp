// Corrections to a signed visit: the signed text stays as signed, each addendum is kept beside it
// with who, when and why, in every answer that holds the visit, and the database keeps them as
// written.
#include <regex>

#include "demo_fixture.h"

namespace corvane::test {
namespace {

// The draft as signed, with full-width punctuation, so the tests can check it comes back byte for
// byte.
const std::string signed_text = "【主訴】頭痛三天\n【處方】川芎茶調散 5g，每日三次（TID），7天";

class Addenda : public DemoService {
 protected:
  // EXPECT rather than ASSERT, since a helper that returns a value cannot use ASSERT.
  long long signed_visit() {
    const long long id = new_visit();
    EXPECT_EQ(api.put(visit_path(id), {{"draft", signed_text}}).status, 200);
    EXPECT_EQ(api.post(visit_path(id, "/sign")).status, 200);
    return id;
  }
  // Counts the rows of every visit, not just one.
  long long addenda_rows() { return db_integer(db, "SELECT count(*) FROM addenda"); }
};

TEST_F(Addenda, EachIsKeptBesideTheSignedTextInCreationOrder) {
  const long long id = signed_visit();
  // Leading spaces and a trailing newline are sent so the next check can see the text stored
  // trimmed.
  const auto first = api.post(visit_path(id, "/addenda"), {{"text", "  舌淡紅，苔薄白。\n"}, {"reason", "漏記舌診"}});
  ASSERT_EQ(first.status, 200) << first.raw;
  EXPECT_EQ(first.body.at("text"), "舌淡紅，苔薄白。");
  EXPECT_EQ(first.body.at("reason"), "漏記舌診");
  EXPECT_EQ(first.body.at("author"), "林志明");
  EXPECT_TRUE(
      std::regex_match(first.body.at("created_at").get<std::string>(), std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d)")));
  const auto second = api.post(visit_path(id, "/addenda"), {{"text", "川芎茶調散改為 4g"}, {"reason", "劑量誤植"}});
  ASSERT_EQ(second.status, 200) << second.raw;
  // A later addendum gets a larger id, which the creation order below relies on.
  EXPECT_GT(second.body.at("id"), first.body.at("id"));

  const nlohmann::json both = {first.body, second.body};
  const long long patient = db_integer(db, "SELECT patient_id FROM visits WHERE id = " + std::to_string(id));
  // An open visit for the same patient, so the list below shows how signed and unsigned visits
  // differ.
  const long long open = api.create_visit(patient).at("id");
  const auto list = api.get("/api/patients/" + std::to_string(patient) + "/visits").body;
  ASSERT_EQ(list.size(), 2u);
  // The newest visit comes first, and an open visit lists no addenda.
  EXPECT_EQ(list.at(0).at("id"), open);
  EXPECT_EQ(list.at(0).at("addenda"), nlohmann::json::array());
  EXPECT_EQ(list.at(1).at("addenda"), both);
  // Adding addenda leaves the signed draft as it was.
  EXPECT_EQ(list.at(1).at("draft"), signed_text);
  const auto history = api.get(visit_path(id, "/history")).body;
  EXPECT_EQ(history.at("addenda"), both);
  EXPECT_EQ(history.at("audit").back().at("action"), "addendum");
  EXPECT_EQ(api.post(visit_path(id, "/copied")).status, 204);

  // The verify command checks each stored addendum against its seal and counts them.
  const auto verified = run_service_command({"verify", "--db", db.string()});
  EXPECT_EQ(verified.exit_code, 0) << verified.out << verified.err;
  EXPECT_NE(verified.out.find("2 addenda match their seals"), std::string::npos) << verified.out;
}

TEST_F(Addenda, AreRefusedOnAnOpenVisitAndForTextThatIsMissingOrUnstorable) {
  const long long id = signed_visit();
  const long long open = new_visit();
  // Built with an explicit length, since a literal holding NUL would end at it.
  const std::string nul("\0", 1);
  struct Case {
    long long visit;
    std::string body;
    int status;
    std::string error;
  };
  // Most bodies are JSON dumps, while one case sends raw text to reach the malformed-body answer.
  const auto json = [](const nlohmann::json& body) { return body.dump(); };
  const std::vector<Case> cases = {
      {open, json({{"text", "補記"}, {"reason", "漏記"}}), 409, "這次看診尚未簽核，請直接修改病歷草稿"},
      {id, "不是 JSON", 400, "請求內容格式錯誤"},
      {id, json({{"reason", "漏記"}}), 400, "缺少欄位或格式錯誤：text"},
      {id, json({{"text", "補記"}}), 400, "缺少欄位或格式錯誤：reason"},
      {id, json({{"text", 3}, {"reason", "漏記"}}), 400, "缺少欄位或格式錯誤：text"},
      {id, json({{"text", " \n　"}, {"reason", "漏記"}}), 400, "請輸入補充／更正的內容"},
      {id, json({{"text", "補記"}, {"reason", ""}}), 400, "請輸入補充／更正的原因"},
      {id, json({{"text", "補" + nul + "記"}, {"reason", "漏記"}}), 400, "「補充／更正內容」含有無法儲存的控制字元"},
      {id, json({{"text", "補記"}, {"reason", "漏記\u202e"}}), 400, "「原因」含有無法儲存的控制字元"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    // send passes the body as given, bypassing the JSON helpers of post.
    const auto answer = api.send("POST", visit_path(c.visit, "/addenda"), c.body);
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(answer.body.value("error", ""), c.error);
  }
  // None of the refused requests may leave a row behind.
  EXPECT_EQ(addenda_rows(), 0);
}

TEST_F(Addenda, TheDatabaseRefusesToChangeRemoveOrMisplaceOne) {
  const long long id = signed_visit();
  ASSERT_EQ(api.post(visit_path(id, "/addenda"), {{"text", "舌淡紅"}, {"reason", "漏記舌診"}}).status, 200);
  const long long open = new_visit();
  const std::string doctor =
      std::to_string(db_integer(db, "SELECT doctor_id FROM visits WHERE id = " + std::to_string(id)));
  // Each statement runs straight against the database, bypassing the service.
  for (const std::string& forged : {
           std::string("UPDATE addenda SET text = '舌紅'"),
           std::string("UPDATE addenda SET reason = ''"),
           std::string("DELETE FROM addenda"),
           "INSERT INTO addenda (clinic_id, visit_id, doctor_id, text, reason, created_at, seal) "
           "VALUES (1, " +
               std::to_string(open) + ", " + doctor + ", '補記', '漏記', 1, '')",
       }) {
    // A non-empty message means the database refused the statement.
    EXPECT_NE(db_exec(db, forged), "") << forged;
  }
  EXPECT_EQ(addenda_rows(), 1);
  // The one real addendum is still there, with its text unchanged.
  EXPECT_EQ(db_text(db, "SELECT text FROM addenda"), "舌淡紅");
}

}  // namespace
}  // namespace corvane::test
