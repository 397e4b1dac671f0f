// Invitation codes, tokens and their lifetime, and the brake on guessing codes.
#include <regex>

#include "demo_fixture.h"

namespace corvane::test {
namespace {

// Invitation codes are four hyphen-joined groups of four characters, 19 in all, drawn from the
// digits 2 to 9 and the capital letters other than I, L and O.
const std::regex code_form("^[2-9A-HJKMNP-Z]{4}(-[2-9A-HJKMNP-Z]{4}){3}$");

TEST_F(DemoService, TokensLastTheConfiguredDaysAndStopWorkingOnceExpired) {
  // The fixture runs with the default lifetime, so the longest token spans 30 × 86400 = 2,592,000
  // seconds from creation to expiry.
  EXPECT_EQ(db_integer(db, "SELECT max(expires_at - created_at) FROM tokens"), 30 * 86400);
  // The token column holds a hash, so the bearer token itself must never appear there verbatim.
  EXPECT_EQ(db_integer(db, "SELECT count(*) FROM tokens WHERE token_hash = '" + api.token + "'"), 0);
  // Setting each expiry to its creation time expires every token at once, and the next request
  // must be refused with an error text.
  ASSERT_EQ(db_exec(db, "UPDATE tokens SET expires_at = created_at"), "");
  const auto expired = api.get("/api/me");
  EXPECT_EQ(expired.status, 401);
  EXPECT_FALSE(expired.body.at("error").get<std::string>().empty());
}

TEST(Session, TokenLifetimeComesFromTheEnvironment) {
  TempDir dir;
  // With CORVANE_TOKEN_DAYS set to 2, the stored span becomes 2 × 86400 = 172,800 seconds.
  ServiceProcess service(dir.path() / "records.db", {"--demo"}, {{"CORVANE_TOKEN_DAYS", "2"}});
  Api api(service.port());
  api.login(service.demo_code());
  EXPECT_EQ(db_integer(dir.path() / "records.db", "SELECT max(expires_at - created_at) FROM tokens"), 2 * 86400);
}

TEST(Session, RepeatedWrongCodesAreRefusedForAWhileAndLoggedWithoutTheCode) {
  TempDir dir;
  ServiceProcess service(dir.path() / "records.db", {"--demo"});
  Api api(service.port());
  for (int i = 0; i < 10; ++i) {
    // Ten distinct well-formed guesses, ending ZZ10 to ZZ19, are each a plain 401 until the tenth
    // fills the limit.
    const std::string guess = "ZZZZ-ZZZZ-ZZZZ-ZZ" + std::to_string(10 + i);
    EXPECT_EQ(api.post("/api/login", {{"invite_code", guess}}).status, 401) << i;
  }
  // Once the limit is reached, the right code is refused with 429 just like a guess, so the block
  // is decided before any code is checked.
  for (const std::string& code : {std::string("ZZZZ-ZZZZ-ZZZZ-ZZZZ"), service.demo_code()}) {
    const auto refused = api.post("/api/login", {{"invite_code", code}});
    EXPECT_EQ(refused.status, 429);
    EXPECT_NE(refused.body.at("error").get<std::string>().find("分鐘"), std::string::npos);
  }
  const std::string log = service.stderr_text();
  EXPECT_NE(log.find("failed sign-in from 127.0.0.1"), std::string::npos);
  // Failed sign-ins are logged by address only: neither the guesses nor the real code may reach
  // stderr.
  EXPECT_EQ(log.find("ZZZZ"), std::string::npos);
  EXPECT_EQ(log.find(service.demo_code()), std::string::npos);
}

TEST(Session, EveryDemoStartIssuesAFreshCodeAndKeepsSignInsAndRecords) {
  TempDir dir;
  const auto db = dir.path() / "records.db";
  std::string old_code;
  std::string old_token;
  long long patients = 0;
  {
    ServiceProcess first(db, {"--demo"});
    EXPECT_TRUE(std::regex_match(first.demo_code(), code_form)) << first.demo_code();
    Api api(first.port());
    api.login(first.demo_code());
    old_code = first.demo_code();
    old_token = api.token;
    patients = api.get("/api/patients?q=").body.size();
  }
  // Codes are stored only as hashes, so the plain code must not appear in invite_hash.
  EXPECT_EQ(db_integer(db, "SELECT count(*) FROM doctors WHERE invite_hash LIKE '%" + old_code + "%'"), 0);
  ServiceProcess second(db, {"--demo"});
  EXPECT_NE(second.demo_code(), old_code);
  Api api(second.port());
  // A demo restart replaces the code: the old one is refused, yet the token it earned still signs
  // in and sees the same patients.
  EXPECT_EQ(api.post("/api/login", {{"invite_code", old_code}}).status, 401);
  api.token = old_token;
  EXPECT_EQ(api.get("/api/me").status, 200);
  EXPECT_EQ(api.get("/api/patients?q=").body.size(), static_cast<std::size_t>(patients));
  Api fresh(second.port());
  fresh.login(second.demo_code());
}

TEST(Session, InviteCreatesOrReusesClinicAndDoctorAndReplacesTheCode) {
  TempDir dir;
  const auto db = dir.path() / "records.db";
  const std::vector<std::string> args = {"invite", "--db", db.string(), "--clinic", "仁心中醫", "--doctor", "王醫師"};
  const auto first = run_service_command(args);
  const auto second = run_service_command(args);
  for (const auto& run : {first, second}) {
    EXPECT_EQ(run.exit_code, 0) << run.err;
    ASSERT_FALSE(run.out.empty());
    EXPECT_EQ(run.out.back(), '\n');
    EXPECT_TRUE(std::regex_match(run.out.substr(0, run.out.size() - 1), code_form)) << run.out;
  }
  EXPECT_NE(first.out, second.out);
  // Running invite twice with the same names reuses the clinic and the doctor instead of adding
  // new ones.
  EXPECT_EQ(db_integer(db, "SELECT count(*) FROM clinics"), 1);
  EXPECT_EQ(db_integer(db, "SELECT count(*) FROM doctors"), 1);

  ServiceProcess service(db);
  Api api(service.port());
  // A code is 19 characters, so substr(0, 19) drops the trailing newline; the first run's code was
  // replaced by the second and no longer signs in.
  EXPECT_EQ(api.post("/api/login", {{"invite_code", first.out.substr(0, 19)}}).status, 401);
  api.login(second.out.substr(0, 19));
  const auto me = api.get("/api/me");
  EXPECT_EQ(me.body.at("user").at("clinic_name"), "仁心中醫");
  EXPECT_EQ(me.body.at("user").at("name"), "王醫師");
}

}  // namespace
}  // namespace corvane::test
