// Signing out, revoking a doctor's sign-ins, the health answer, the access log under a burst of refused sign-ins, and
// which loopback ports count as the page's origin.
#include "demo_fixture.h"

namespace corvane::test {
namespace {

TEST_F(DemoService, SignOutEndsTheSignInAtOnceAndEverywhere) {
  Api other_device(service.port());
  // A second sign-in with its own token, which signing out the first must leave working.
  other_device.login(service.demo_code());
  const std::string token = api.token;

  const auto out = api.post("/api/logout");
  EXPECT_EQ(out.status, 204);
  EXPECT_EQ(api.get("/api/me").status, 401);
  // The revoked token cannot sign out again, so a repeated logout is a 401 rather than a second
  // audit row.
  EXPECT_EQ(api.post("/api/logout").status, 401);
  EXPECT_EQ(other_device.get("/api/me").status, 200);
  EXPECT_EQ(db_integer(db, "SELECT count(*) FROM audit WHERE action = 'logout'"), 1);
  // Sign-out keeps the token row and marks it revoked, leaving exactly one logout audit row and
  // one revoked token.
  EXPECT_EQ(db_integer(db, "SELECT count(*) FROM tokens WHERE revoked_at IS NOT NULL"), 1);

  // Another process on the same database refuses it too.
  ServiceProcess second(db);
  Api elsewhere(second.port());
  elsewhere.token = token;
  // Revocation is read from the shared database, so a process started afterwards refuses the old
  // token and accepts the other device's.
  EXPECT_EQ(elsewhere.get("/api/me").status, 401);
  elsewhere.token = other_device.token;
  EXPECT_EQ(elsewhere.get("/api/me").status, 200);

  Api anonymous(service.port());
  EXPECT_EQ(anonymous.post("/api/logout").status, 401);
}

TEST_F(DemoService, RevokeEndsEverySignInOfTheDoctorAndIsAudited) {
  Api other_device(service.port());
  other_device.login(service.demo_code());
  ASSERT_EQ(api.get("/api/me").status, 200);

  const auto revoke = [&](const std::string& clinic, const std::string& doctor) {
    return run_service_command({"revoke", "--db", db.string(), "--clinic", clinic, "--doctor", doctor});
  };
  const auto ended = revoke("示範中醫診所", "林志明");
  EXPECT_EQ(ended.exit_code, 0) << ended.err;
  // The fixture's sign-in and other_device's make two, reported in the output and stored as the
  // revoke audit row's detail.
  EXPECT_NE(ended.out.find("ended 2 sign-ins"), std::string::npos) << ended.out;
  EXPECT_EQ(api.get("/api/me").status, 401);
  EXPECT_EQ(other_device.get("/api/me").status, 401);
  EXPECT_EQ(db_integer(db,
                       "SELECT count(*) FROM audit a JOIN doctors d ON d.id = a.doctor_id "
                       "WHERE a.action = 'revoke' AND a.detail = '2' AND d.name = '林志明'"),
            1);
  // A fresh sign-in works; an unknown clinic or doctor is an error that ends nothing.
  api.login(service.demo_code());
  struct Unknown {
    const char* clinic;
    const char* doctor;
    const char* says;
  };
  // Each unknown clinic or doctor makes revoke exit 1 with a message naming it.
  for (const auto& [clinic, doctor, says] : {Unknown{"無此診所", "林志明", "no clinic is named \"無此診所\""},
                                             Unknown{"示範中醫診所", "無此醫師", "no doctor named \"無此醫師\""}}) {
    const auto unknown = revoke(clinic, doctor);
    EXPECT_EQ(unknown.exit_code, 1) << says;
    EXPECT_NE(unknown.err.find(says), std::string::npos) << unknown.err;
  }
  // The sign-in made after the revoke still works, so the failed revokes ended nothing.
  EXPECT_EQ(api.get("/api/me").status, 200);
}

TEST_F(DemoService, HealthSaysWhetherTheDatabaseAnswers) {
  Api anonymous(service.port());
  const auto ok = anonymous.get("/api/health");
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.body.value("status", ""), "ok");
  EXPECT_FALSE(ok.body.value("version", "").empty());
  // A healthy answer holds exactly two fields, status and version.
  EXPECT_EQ(ok.body.size(), 2u);

  // Renaming the clinics table makes the health check's database query fail, which must become a
  // 503 carrying an error text.
  ASSERT_EQ(db_exec(db, "ALTER TABLE clinics RENAME TO clinics_elsewhere"), "");
  const auto down = anonymous.get("/api/health");
  EXPECT_EQ(down.status, 503);
  EXPECT_EQ(down.body.value("status", ""), "unavailable");
  EXPECT_FALSE(down.body.value("error", "").empty());
}

TEST(SignInBrake, ARefusedBurstIsOneAccessLogRowWithItsCount) {
  TempDir dir;
  const auto db = dir.path() / "records.db";
  ServiceProcess service(db, {"--demo"});
  Api api(service.port());
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(api.post("/api/login", {{"invite_code", "ZZZZ-ZZZZ-ZZZZ-ZZZZ"}}).status, 401) << i;
  }
  for (int i = 0; i < 40; ++i) {
    EXPECT_EQ(api.post("/api/login", {{"invite_code", "ZZZZ-ZZZZ-ZZZZ-ZZZZ"}}).status, 429) << i;
  }
  // The 40 refusals form one open burst that reaches the access log only when it closes; stopping
  // the service writes it as one row with the count, while each 401 keeps its own row.
  EXPECT_EQ(db_integer(db, "SELECT count(*) FROM access_log WHERE status = 429"), 0);
  EXPECT_EQ(service.stop(), 0);
  EXPECT_EQ(db_integer(db, "SELECT count(*) FROM access_log WHERE status = 429"), 1);
  EXPECT_EQ(db_text(db, "SELECT address || ' ' || path || ' ' || what FROM access_log WHERE status = 429"),
            "127.0.0.1 /api/login refused 40 sign-ins");
  EXPECT_EQ(db_integer(db, "SELECT count(*) FROM access_log WHERE status = 401"), 10);
}

TEST(Cors, LoopbackOriginsNeedAPortFromOneTo65535) {
  TempDir dir;
  ServiceProcess service(dir.path() / "records.db");
  Api api(service.port());
  // Allowed loopback origins carry a decimal port from 1 to 65535 with no sign, no leading zero
  // and no empty port.
  const std::pair<std::string, bool> origins[] = {
      {"http://localhost:1", true},      {"http://localhost:65535", true},  {"http://127.0.0.1:8080", true},
      {"http://localhost:99999", false}, {"http://localhost:65536", false}, {"http://localhost:0", false},
      {"http://127.0.0.1:08080", false}, {"http://localhost:-1", false},    {"http://localhost:", false},
      {"http://127.0.0.1:+8080", false},
  };
  for (const auto& [origin, allowed] : origins) {
    const auto answer = api.send("GET", "/api/me", std::nullopt, {{"Origin", origin}});
    // A refused origin gets no Access-Control-Allow-Origin header, read here as an empty string.
    EXPECT_EQ(answer.header("Access-Control-Allow-Origin"), allowed ? origin : "") << origin;
  }
}

}  // namespace
}  // namespace corvane::test
