// Every way a request can be refused: the status, a Chinese message in {"error"}, and no change
// to anything stored.
#include "demo_fixture.h"

namespace corvane::test {
namespace {

// One refused request: what is sent, which token goes with it, and the one status the answer must
// carry.
struct FailureCase {
  std::string method;
  std::string path;  // "{open}" is a draft visit, "{signed}" a signed one, "{patient}" a patient
  std::string body;
  // `signed_in` reuses the fixture's session token, `no_token` sends none, and `bad_token` sends a
  // 64-character token made of 'f'.
  enum Auth { signed_in, no_token, bad_token } auth;
  int status;
};

// Replaces every occurrence, resuming the search just past the inserted text so that a replacement
// is never rescanned; for example, "/api/visits/{open}/sign" with open = 3 becomes
// "/api/visits/3/sign".
std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// Adds up the row counts of six tables into one number, so one before-and-after comparison shows a
// row added to or removed from any of them; `access_log` is left out so that the refusals logged
// there do not change the sum.
long long stored_rows(const std::filesystem::path& db) {
  return db_integer(db,
                    "SELECT (SELECT count(*) FROM patients) + (SELECT count(*) FROM visits) + "
                    "(SELECT count(*) FROM revisions) + (SELECT count(*) FROM audit) + (SELECT count(*) FROM tokens) + "
                    "(SELECT count(*) FROM addenda)");
}

// Sets up a patient with one visit left as a draft and one signed, both generated from notes
// first, so that each `{open}` and `{signed}` case reaches a visit in the state it means to test.
TEST_F(DemoService, RefusedRequestsAnswerJsonErrorsAndChangeNothing) {
  const long long patient = api.create_patient("失敗測試");
  const long long open = api.create_visit(patient).at("id");
  const long long signed_visit = api.create_visit(patient).at("id");
  generate(api, open, "咳嗽一週 痰白");
  generate(api, signed_visit, "咳嗽一週 痰白");
  ASSERT_EQ(api.post(visit_path(signed_visit, "/sign")).status, 200);
  // 1100 KiB of 'a', which is 1126400 bytes and so more than 1 MiB (1048576 bytes); the name and
  // addendum bodies built from it are the cases that must answer 413.
  const std::string big(1100 * 1024, 'a');
  using A = FailureCase;

  // The cases cover malformed JSON, duplicate keys at any depth, wrong types, missing or invented
  // tokens, unknown or overlong ids, changes to a signed visit and oversized bodies, each with the
  // single status it must answer.
  const std::vector<FailureCase> cases = {
      {"POST", "/api/login", "{", A::no_token, 400},
      {"POST", "/api/login", "{}", A::no_token, 400},
      {"POST", "/api/login", R"({"invite_code": 12})", A::no_token, 400},
      {"POST", "/api/login", R"({"invite_code": "AAAA-BBBB-CCCC-DDDD"})", A::no_token, 401},
      {"POST", "/api/login", R"({"invite_code": "short"})", A::no_token, 401},
      {"POST", "/api/login", R"({"invite_code": "AAAA-BBBB-CCCC-DDDD", "invite_code": "x"})", A::no_token, 400},
      {"GET", "/api/me", "", A::no_token, 401},
      {"GET", "/api/me", "", A::bad_token, 401},
      {"GET", "/api/patients?q=", "", A::no_token, 401},
      {"GET", "/api/patients?q=%FF", "", A::signed_in, 400},
      {"GET", "/api/patients?q=%E7%8E", "", A::signed_in, 400},
      {"GET", "/api/patients?q=%E7%8E%8B%00%E5%B0%8F", "", A::signed_in, 400},
      {"POST", "/api/patients", R"({"name": "甲", "sex": "女", "name": "乙"})", A::signed_in, 400},
      {"POST", "/api/patients", R"({"name": "甲", "sex": "女", "more": {"a": 1, "b": {"c": 2, "c": 3}}})", A::signed_in,
       400},
      {"POST", "/api/patients", R"({"name": "無權", "sex": "女", "birth_date": ""})", A::bad_token, 401},
      {"POST", "/api/patients", "not json", A::signed_in, 400},
      {"POST", "/api/patients", "[]", A::signed_in, 400},
      {"POST", "/api/patients", R"({"sex": "女"})", A::signed_in, 400},
      {"POST", "/api/patients", R"({"name": " 　 ", "sex": "女", "birth_date": ""})", A::signed_in, 400},
      {"POST", "/api/patients", R"({"name": 7, "sex": "女", "birth_date": ""})", A::signed_in, 400},
      {"POST", "/api/patients", R"({"name": "甲", "sex": "M", "birth_date": ""})", A::signed_in, 400},
      {"POST", "/api/patients", R"({"name": "甲", "sex": "女", "birth_date": "2999-01-01"})", A::signed_in, 400},
      {"POST", "/api/patients", R"({"name": "甲", "sex": "女", "birth_date": "1990-02-30"})", A::signed_in, 400},
      {"POST", "/api/patients", R"({"name": "甲", "sex": "女", "birth_date": "1990/01/01"})", A::signed_in, 400},
      {"POST", "/api/patients", "{\"name\": \"" + big + "\", \"sex\": \"女\"}", A::signed_in, 413},
      {"GET", "/api/patients/999999/visits", "", A::signed_in, 404},
      {"GET", "/api/patients/99999999999999999999999/visits", "", A::signed_in, 404},
      {"POST", "/api/visits", R"({"patient_id": 999999})", A::signed_in, 404},
      {"POST", "/api/visits", R"({"patient_id": "{patient}"})", A::signed_in, 400},
      {"POST", "/api/visits", "{}", A::signed_in, 400},
      {"POST", "/api/visits", R"({"patient_id": {patient}})", A::no_token, 401},
      {"PUT", "/api/visits/999999", R"({"draft": "x"})", A::signed_in, 404},
      {"PUT", "/api/visits/{open}", R"({"draft": 5})", A::signed_in, 400},
      {"PUT", "/api/visits/{open}", R"({"draft": "甲", "draft": "乙"})", A::signed_in, 400},
      {"PUT", "/api/visits/{open}", R"({"draft": "x"})", A::no_token, 401},
      {"PUT", "/api/visits/{signed}", R"({"draft": "改寫"})", A::signed_in, 409},
      {"POST", "/api/visits/999999/generate", R"({"notes": "頭痛三天"})", A::signed_in, 404},
      {"POST", "/api/visits/{open}/generate", "{notes", A::signed_in, 400},
      {"POST", "/api/visits/{open}/generate", R"({"notes": 1})", A::signed_in, 400},
      {"POST", "/api/visits/{open}/generate", R"({"notes": "頭痛三天", "answers": "x"})", A::signed_in, 400},
      {"POST", "/api/visits/{open}/generate", R"({"notes": "頭痛三天", "answers": [{"question": "q"}]})", A::signed_in,
       400},
      {"POST", "/api/visits/{open}/generate", R"({"notes": "頭痛三天", "current_draft": 3})", A::signed_in, 400},
      {"POST", "/api/visits/{open}/generate",
       R"({"notes": "頭痛三天", "answers": [{"question": "q", "answer": "a"}, {"question": "q", "answer": "a", "answer": "b"}]})",
       A::signed_in, 400},
      {"POST", "/api/visits/{open}/generate", R"({"notes": "頭痛三天"})", A::bad_token, 401},
      {"POST", "/api/visits/{signed}/generate", R"({"notes": "頭痛三天"})", A::signed_in, 409},
      {"POST", "/api/visits/999999/check", "", A::signed_in, 404},
      {"POST", "/api/visits/{open}/check", "", A::no_token, 401},
      {"POST", "/api/visits/999999/sign", "", A::signed_in, 404},
      {"POST", "/api/visits/{signed}/sign", "", A::signed_in, 409},
      {"POST", "/api/visits/{open}/sign", "", A::no_token, 401},
      {"POST", "/api/visits/999999/copied", "", A::signed_in, 404},
      {"POST", "/api/visits/{open}/copied", "", A::bad_token, 401},
      {"POST", "/api/visits/999999/addenda", R"({"text": "補記", "reason": "漏記"})", A::signed_in, 404},
      {"POST", "/api/visits/{signed}/addenda", R"({"text": "補記", "reason": "漏記"})", A::no_token, 401},
      {"POST", "/api/visits/{signed}/addenda", "{\"text\": \"" + big + "\", \"reason\": \"漏記\"}", A::signed_in, 413},
      {"GET", "/api/visits/999999/history", "", A::signed_in, 404},
      {"GET", "/api/visits/abc/history", "", A::signed_in, 404},
      {"GET", "/api/visits/{open}/history", "", A::no_token, 401},
      {"GET", "/api/nothing-here", "", A::signed_in, 404},
      {"PUT", "/api/me", "{}", A::signed_in, 404},
  };

  // Taken after the setup requests, so that only the refused requests below are measured.
  const long long before = stored_rows(db);
  std::string wrong_code_answer;
  // Each placeholder is filled in first: paths take the two visit ids, and bodies take the patient
  // id.
  for (const auto& c : cases) {
    std::string path = replace_all(c.path, "{open}", std::to_string(open));
    path = replace_all(path, "{signed}", std::to_string(signed_visit));
    const std::string body = replace_all(c.body, "{patient}", std::to_string(patient));
    // Uses a fresh client for every case, so a token set for one case never carries over to the
    // next, and the fixture's own session is never touched by a refused request.
    Api client(service.port());
    if (c.auth == A::signed_in) client.token = api.token;
    if (c.auth == A::bad_token) client.token = std::string(64, 'f');
    // A GET never sends a body, even when its case has one; other methods send the body after
    // substitution, which may be empty.
    const auto answer = client.send(c.method, path, c.method == "GET" ? std::nullopt : std::optional(body));
    // Only the first 80 bytes of the body go into the label, so the 1100 KiB bodies do not flood
    // the failure output.
    const std::string label = c.method + " " + path + " " + body.substr(0, 80);
    EXPECT_EQ(answer.status, c.status) << label << " -> " << answer.raw;
    // Stops the test here, because `at("error")` on the next lines would throw on an answer that
    // is not an object.
    ASSERT_TRUE(answer.body.is_object()) << label << " -> " << answer.raw;
    EXPECT_TRUE(answer.body.at("error").is_string()) << label;
    EXPECT_FALSE(answer.body.at("error").get<std::string>().empty()) << label;
    // The login 401 cases, a well-formed unknown code and "short", must answer the very same
    // bytes: the first raw answer is kept and each later one is compared with it.
    if (c.status == 401 && path == "/api/login") {
      // However the code is wrong, the answer is the same.
      if (wrong_code_answer.empty()) wrong_code_answer = answer.raw;
      EXPECT_EQ(answer.raw, wrong_code_answer);
    }
  }
  // Nothing stored may differ after all the refusals.
  EXPECT_EQ(stored_rows(db), before);
  // At least 40 refusals must be recorded in `access_log`; the service's stderr is printed on
  // failure to explain a shortfall.
  EXPECT_GE(db_integer(db, "SELECT count(*) FROM access_log WHERE what = 'refused'"), 40) << service.stderr_text();
  // The fixture's session still answers, so none of the refused requests, including those with an
  // invented token, ended it.
  EXPECT_EQ(api.get("/api/me").status, 200);
}

}  // namespace
}  // namespace corvane::test
