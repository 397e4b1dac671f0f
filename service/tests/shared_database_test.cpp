// Several service processes on one database, as behind a load balancer: a sign-in made on one is
// good on the other, two doctors signing the same visit at once through different processes lock
// it once, every clinic's logs stay one unbroken chain however the processes' writes interleave,
// and wrong codes count toward one limit wherever they are tried.
#include <algorithm>
#include <thread>

#include "demo_fixture.h"

namespace corvane::test {
namespace {

TEST_F(DemoService, TwoProcessesShareSignInsAndSignAVisitOnce) {
  ServiceProcess second(db);
  Api other(second.port());
  other.token = api.token;
  ASSERT_EQ(other.get("/api/me").status, 200);

  for (int round = 0; round < 3; ++round) {
    const long long visit = new_visit();
    ASSERT_EQ(api.put(visit_path(visit), {{"draft", "主訴：頭痛三天。"}}).status, 200);
    Answer here;
    Answer there;
    std::thread racer([&] { there = other.post(visit_path(visit, "/sign")); });
    here = api.post(visit_path(visit, "/sign"));
    racer.join();
    EXPECT_EQ(std::min(here.status, there.status), 200) << here.raw << there.raw;
    EXPECT_EQ(std::max(here.status, there.status), 409) << here.raw << there.raw;
    const auto audit = other.get(visit_path(visit, "/history")).body.at("audit");
    EXPECT_EQ(std::count_if(audit.begin(), audit.end(), [](const auto& row) { return row.at("action") == "sign"; }),
              1);
  }

  // Both processes register patients at once; each write and each read appends to the clinic's
  // chains, which must still verify as one chain per clinic.
  std::vector<std::thread> writers;
  for (Api* writer : {&api, &other}) {
    writers.emplace_back([writer] {
      for (int i = 0; i < 15; ++i) writer->create_patient("並行病人");
    });
  }
  for (auto& writer : writers) writer.join();
  const auto verified = run_service_command({"verify", "--db", db.string()});
  EXPECT_EQ(verified.exit_code, 0) << verified.out << verified.err;

  // Signing out on one ends the sign-in on both.
  ASSERT_EQ(other.post("/api/logout").status, 204);
  EXPECT_EQ(api.get("/api/me").status, 401);
}

TEST(SharedDatabase, WrongCodesCountTowardOneLimitAcrossProcesses) {
  TempDir dir;
  const auto db = dir.path() / "records.db";
  ServiceProcess first(db, {"--demo"});
  ServiceProcess second(db);
  Api one(first.port());
  Api two(second.port());
  for (int i = 0; i < 10; ++i) {
    Api& api = i % 2 == 0 ? one : two;
    EXPECT_EQ(api.post("/api/login", {{"invite_code", "ZZZZ-ZZZZ-ZZZZ-ZZ" + std::to_string(10 + i)}}).status, 401) << i;
  }
  EXPECT_EQ(one.post("/api/login", {{"invite_code", first.demo_code()}}).status, 429);
  EXPECT_EQ(two.post("/api/login", {{"invite_code", first.demo_code()}}).status, 429);
}

}  // namespace
}  // namespace corvane::test
