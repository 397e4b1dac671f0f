// The service behind a reverse proxy: the sign-in limit and the access log count the client the
// trusted proxy names, and a header any other peer writes changes nothing.
#include <gtest/gtest.h>

#include "api_client.h"
#include "service_process.h"

namespace corvane::test {
namespace {

// Used as the failing credential. Each use counts toward the sign-in limit of whichever client the
// service attributes it to.
const std::string wrong_code = "ZZZZ-ZZZZ-ZZZZ-ZZZZ";

// Every request carries the forwarded-for header given. Only the status is returned.
int sign_in_from(Api& api, const std::string& forwarded_for, const std::string& code) {
  return api
      .send("POST", "/api/login", nlohmann::json{{"invite_code", code}}.dump(), {{"X-Forwarded-For", forwarded_for}})
      .status;
}

TEST(TrustedProxy, ClientsBehindItAreLimitedAndLoggedSeparately) {
  TempDir dir;
  const auto db = dir.path() / "records.db";
  // Trusting the loopback ranges makes the test client itself a trusted proxy, so the header
  // decides which client is counted.
  ServiceProcess proxied(db, {"--demo", "--trusted-proxy", "127.0.0.0/8", "--trusted-proxy", "::1"});
  Api proxy(proxied.port());
  // Ten failures exhaust one forwarded client's limit, so the eleventh is refused with 429 even
  // with the right code.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(sign_in_from(proxy, "203.0.113.7", wrong_code), 401) << i;
  EXPECT_EQ(sign_in_from(proxy, "203.0.113.7", proxied.demo_code()), 429);
  // Another doctor at the clinic, forwarded through one more proxy of the clinic's own.
  EXPECT_EQ(sign_in_from(proxy, "198.51.100.9, 127.0.0.5", wrong_code), 401);
  // That client has only one failure of its own, so the right code still signs in.
  EXPECT_EQ(sign_in_from(proxy, "198.51.100.9", proxied.demo_code()), 200);

  EXPECT_NE(proxied.stderr_text().find("failed sign-in from 203.0.113.7"), std::string::npos);
  // The log is read only after the service has stopped and exited with 0.
  EXPECT_EQ(proxied.stop(), 0);
  EXPECT_EQ(db_integer(db, "SELECT count(*) FROM access_log WHERE address = '203.0.113.7' AND status = 401"), 10);
  EXPECT_EQ(db_integer(db, "SELECT count(*) FROM access_log WHERE address = '203.0.113.7' AND status = 429"), 1);
  EXPECT_EQ(db_integer(db, "SELECT count(*) FROM access_log WHERE address = '198.51.100.9' AND status = 401"), 1);
  // The proxy's loopback address never appears in the log; every row carries a forwarded client.
  EXPECT_EQ(db_integer(db, "SELECT count(*) FROM access_log WHERE address LIKE '127.%'"), 0);
}

TEST(TrustedProxy, AForgedHeaderFromAnUntrustedPeerChangesNothing) {
  TempDir dir;
  const auto db = dir.path() / "records.db";
  ServiceProcess service(db, {"--demo", "--trusted-proxy", "10.0.0.0/8"});
  Api api(service.port());
  // Ten different forged addresses all count against the one real peer.
  for (int i = 0; i < 10; ++i) { EXPECT_EQ(sign_in_from(api, "203.0.113." + std::to_string(i), wrong_code), 401) << i; }
  // The real peer is already at its limit, so a new forged address with the right code still gets
  // 429.
  EXPECT_EQ(sign_in_from(api, "198.51.100.9", service.demo_code()), 429);

  // The forged addresses must not reach the log written to stderr either.
  EXPECT_EQ(service.stderr_text().find("failed sign-in from 203.0.113"), std::string::npos);
  EXPECT_EQ(service.stop(), 0);
  // Ten failures plus one limited request give 11 rows, all under the real peer's address.
  EXPECT_EQ(db_integer(db, "SELECT count(*) FROM access_log WHERE address = '127.0.0.1'"), 11);
  EXPECT_EQ(db_integer(db, "SELECT count(*) FROM access_log WHERE address <> '127.0.0.1'"), 0);
}

}  // namespace
}  // namespace corvane::test
