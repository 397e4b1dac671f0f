// Control characters in stored text: refused in every field the service keeps, with a message
// naming the field; line breaks and tabs are kept as typed.
#include "demo_fixture.h"

namespace corvane::test {
namespace {

long long stored_rows(const std::filesystem::path& db) {
  // Summing four tables lets one number catch a refused request that still wrote a patient, visit,
  // revision or audit row.
  return db_integer(db,
                    "SELECT (SELECT count(*) FROM patients) + (SELECT count(*) FROM visits) + "
                    "(SELECT count(*) FROM revisions) + (SELECT count(*) FROM audit)");
}

TEST_F(DemoService, ControlCharactersAreRefusedInEveryStoredField) {
  // The visit is created before the baseline is counted, so its own rows do not count against the
  // refused requests.
  const long long visit = new_visit();
  // A plain string literal would stop at the NUL and give an empty string. The length constructor
  // keeps the single zero byte.
  const std::string nul("\0", 1);
  struct Case {
    std::string method;
    std::string path;
    nlohmann::json body;
    std::string label;
  };
  // Generate requests get valid notes so that each refusal can come only from the field under
  // test. emplace does not overwrite notes already present.
  auto generation = [&](nlohmann::json body) {
    body.emplace("notes", "頭痛三天");
    return body;
  };
  // Each case names the field label the error must quote. The draft holding "\r\n" is refused, so
  // a carriage return counts as a control character even though the line feed alone is kept below.
  const std::vector<Case> cases = {
      {"POST", "/api/patients", {{"name", "王" + nul + "小明"}, {"sex", "女"}}, "病人姓名"},
      {"POST", "/api/patients", {{"name", "王\x1b[31m"}, {"sex", "女"}}, "病人姓名"},
      {"POST", "/api/patients", {{"name", "王小明"}, {"sex", "女" + nul}}, "性別"},
      {"POST", "/api/patients", {{"name", "王小明"}, {"sex", "女"}, {"birth_date", "1990-01-01\x07"}}, "出生日期"},
      {"PUT", visit_path(visit), {{"draft", "【主訴】頭痛" + nul + "三天"}}, "病歷內容"},
      {"PUT", visit_path(visit), {{"draft", "【主訴】頭痛\r\n【舌診】舌紅"}}, "病歷內容"},
      {"PUT", visit_path(visit), {{"draft", "【主訴】頭痛\x0b"}}, "病歷內容"},
      {"POST", visit_path(visit, "/generate"), {{"notes", "頭痛" + nul + "三天"}}, "看診重點"},
      {"POST", visit_path(visit, "/generate"), generation({{"current_draft", "【主訴】" + nul}}), "病歷內容"},
      {"POST", visit_path(visit, "/generate"),
       generation({{"answers", {{{"question", "舌象？" + nul}, {"answer", "舌紅"}}}}}), "問題"},
      {"POST", visit_path(visit, "/generate"),
       generation({{"answers", {{{"question", "舌象？"}, {"answer", "舌紅\x1f"}}}}}), "回答"},
      // DEL, C1 controls, the line and paragraph separators, and direction overrides and isolates.
      {"POST", "/api/patients", {{"name", "王\x7f小明"}, {"sex", "女"}}, "病人姓名"},
      {"POST", "/api/patients", {{"name", "王\u0085小明"}, {"sex", "女"}}, "病人姓名"},
      {"POST", "/api/patients", {{"name", "\u202e明小王"}, {"sex", "女"}}, "病人姓名"},
      {"PUT", visit_path(visit), {{"draft", "【主訴】頭痛\u2028三天"}}, "病歷內容"},
      {"PUT", visit_path(visit), {{"draft", "【主訴】頭痛\u2029三天"}}, "病歷內容"},
      {"PUT", visit_path(visit), {{"draft", "【處方】\u2066桂枝湯\u2069 5g"}}, "病歷內容"},
      {"POST", visit_path(visit, "/generate"), {{"notes", "頭痛\u202a三天"}}, "看診重點"},
      {"POST", visit_path(visit, "/generate"), generation({{"current_draft", "【主訴】\u009b31m"}}), "病歷內容"},
      {"POST", visit_path(visit, "/generate"),
       generation({{"answers", {{{"question", "舌象？"}, {"answer", "舌紅\u2067"}}}}}), "回答"},
  };
  // This baseline is taken after the setup writes, so any change afterwards comes from a case.
  const long long rows = stored_rows(db);
  for (const auto& c : cases) {
    // Tags any failing expectation with the request that caused it.
    SCOPED_TRACE(c.path + " " + c.body.dump());
    const auto answer = api.send(c.method, c.path, c.body.dump());
    EXPECT_EQ(answer.status, 400);
    // The message must match exactly, including the quoted field label.
    EXPECT_EQ(answer.body.value("error", ""), "「" + c.label + "」含有無法儲存的控制字元");
  }
  // No refused request may have stored anything in any of the four tables.
  EXPECT_EQ(stored_rows(db), rows);

  // Tab and newline must survive unchanged, unlike the other control characters.
  const std::string typed = "【主訴】頭痛\t三天\n【舌診】舌紅";
  const auto saved = api.put(visit_path(visit), {{"draft", typed}});
  ASSERT_EQ(saved.status, 200) << saved.raw;
  // Read from the table rather than the response, so a change that only the reply shows would not
  // pass.
  EXPECT_EQ(db_text(db, "SELECT draft FROM visits WHERE id = " + std::to_string(visit)), typed);
}

}  // namespace
}  // namespace corvane::test
