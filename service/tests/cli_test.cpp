// The command line: help, refusals at start, and serving over TLS.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

#include "api_client.h"
#include "service_process.h"

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

// Both the top-level help and serve's help must exit 0 and name each of four environment
// variables; only serve's help is checked for --allow-origin, and invite's help for --clinic.
TEST(CommandLine, HelpNamesTheCommandsOptionsAndEnvironment) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--help"}, {"serve", "--help"}}) {
    const auto run = run_service_command(args);
    EXPECT_EQ(run.exit_code, 0);
    for (const char* word : {"CORVANE_AI_API_KEY", "CORVANE_DEMO_CHUNK_MS", "CORVANE_TOKEN_DAYS", "CORVANE_TIMEZONE"}) {
      EXPECT_NE(run.out.find(word), std::string::npos) << word;
    }
  }
  EXPECT_NE(run_service_command({"serve", "--help"}).out.find("--allow-origin"), std::string::npos);
  const auto invite = run_service_command({"invite", "--help"});
  EXPECT_EQ(invite.exit_code, 0);
  EXPECT_NE(invite.out.find("--clinic"), std::string::npos);
}

// In each case the command must exit nonzero, name the problem on stderr and never print
// "listening"; args.back() labels each failure.
TEST(CommandLine, RefusesToStartWhenItCannotRunSafely) {
  TempDir dir;
  const std::string db = (dir.path() / "records.db").string();
  struct Case {
    std::vector<std::string> args;
    Env env;
    std::string says;
  };
  // The cases cover: non-loopback addresses without TLS, a port missing or above 65535, a
  // certificate without a key, unknown options and commands, a hostname or a prefix longer than 32
  // or 128 bits for --trusted-proxy, names with a bidirectional control character or an invalid
  // UTF-8 byte, bad environment values, an AI key without a base URL, and a database in a
  // directory that does not exist.
  const std::vector<Case> cases = {
      {{"serve", "--db", db, "--listen", "0.0.0.0:0"}, {}, "TLS"},
      {{"serve", "--db", db, "--listen", "192.168.10.20:8787"}, {}, "TLS"},
      {{"serve", "--db", db, "--listen", "[::]:0"}, {}, "TLS"},
      {{"serve", "--db", db, "--listen", "127.0.0.1"}, {}, "HOST:PORT"},
      {{"serve", "--db", db, "--listen", "127.0.0.1:70000"}, {}, "HOST:PORT"},
      {{"serve", "--db", db, "--tls-cert", "cert.pem"}, {}, "--tls-key"},
      {{"serve", "--db", db, "--bogus"}, {}, "--bogus"},
      {{"serve", "--db", db, "--trusted-proxy", "proxy.clinic.example"}, {}, "--trusted-proxy"},
      {{"serve", "--db", db, "--trusted-proxy", "10.0.0.0/33"}, {}, "--trusted-proxy"},
      {{"serve", "--db", db, "--trusted-proxy", "::1/129"}, {}, "--trusted-proxy"},
      {{"invite", "--db", db, "--clinic", "某診所"}, {}, "--doctor"},
      {{"invite", "--db", db, "--clinic", "某診所\u202e", "--doctor", "陳醫師"}, {}, "clinic and doctor names"},
      {{"invite", "--db", db, "--clinic", "某診所", "--doctor", "陳\xff醫師"}, {}, "clinic and doctor names"},
      {{"frobnicate"}, {}, "frobnicate"},
      {{"serve", "--db", db, "--listen", "127.0.0.1:0"}, {{"CORVANE_TIMEZONE", "Mars/Olympus"}}, "Mars/Olympus"},
      {{"serve", "--db", db, "--listen", "127.0.0.1:0"}, {{"CORVANE_TOKEN_DAYS", "forever"}}, "CORVANE_TOKEN_DAYS"},
      {{"serve", "--db", db, "--listen", "127.0.0.1:0"}, {{"CORVANE_DEMO_CHUNK_MS", "-5"}}, "CORVANE_DEMO_CHUNK_MS"},
      {{"serve", "--db", db, "--listen", "127.0.0.1:0"}, {{"CORVANE_AI_API_KEY", "sk-x"}}, "CORVANE_AI_BASE_URL"},
      {{"serve", "--db", (dir.path() / "no" / "such" / "dir.db").string(), "--listen", "127.0.0.1:0"}, {}, "database"},
  };
  for (const auto& c : cases) {
    const auto run = run_service_command(c.args, c.env);
    EXPECT_NE(run.exit_code, 0) << c.args.back();
    EXPECT_NE(run.err.find(c.says), std::string::npos) << c.args.back() << ": " << run.err;
    EXPECT_EQ(run.out.find("listening"), std::string::npos);
  }
}

// Binds a loopback socket to a port the kernel picks and keeps it listening, so the service's bind
// to that same port must fail.
TEST(CommandLine, APortInUseIsReportedWithTheSystemsReason) {
  const int taken = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(taken, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(bind(taken, reinterpret_cast<sockaddr*>(&address), length), 0);
  ASSERT_EQ(listen(taken, 1), 0);
  // getsockname reads back the port the kernel chose when port 0 was bound.
  ASSERT_EQ(getsockname(taken, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::string listen_on = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));

  TempDir dir;
  const auto run = run_service_command({"serve", "--db", (dir.path() / "records.db").string(), "--listen", listen_on});
  // The socket is closed only after the command has exited, so the port stays taken for the whole
  // run.
  close(taken);
  // The exit code must be exactly 1, and the message must carry the system's own text for the
  // error.
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.err.find("cannot listen on " + listen_on + ": Address already in use"), std::string::npos) << run.err;
  EXPECT_EQ(run.out.find("listening"), std::string::npos);
}

TEST(CommandLine, ServesOverTlsWithTheGivenCertificate) {
  TempDir dir;
  const auto cert = dir.path() / "cert.pem";
  const auto key = dir.path() / "key.pem";
  const std::string make_cert =
      "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 "
      "-keyout '" +
      key.string() + "' -out '" + cert.string() + "' >/dev/null 2>&1";
  ASSERT_EQ(std::system(make_cert.c_str()), 0);

  ServiceProcess service(dir.path() / "records.db", {"--demo", "--tls-cert", cert.string(), "--tls-key", key.string()});
  // rfind at position 0 is a prefix test: the URL must start with https and the loopback address.
  EXPECT_EQ(service.url().rfind("https://127.0.0.1:", 0), 0u) << service.url();
  test_http::Client client(service.port(), {.tls_ca_file = cert.string()});
  const auto login = client.send("POST", "/api/login", {{"Content-Type", "application/json"}},
                                 nlohmann::json{{"invite_code", service.demo_code()}}.dump());
  ASSERT_TRUE(login) << "no answer over TLS";
  EXPECT_EQ(login->status, 200);

  // A plain-text request to the TLS port must not get a 200; getting no answer at all also passes,
  // and the five-second timeout keeps the test from hanging.
  test_http::Client plain(service.port(), {.timeout = std::chrono::seconds(5)});
  const auto cleartext = plain.send("GET", "/api/me");
  EXPECT_TRUE(!cleartext || cleartext->status != 200);
}

}  // namespace
}  // namespace corvane::test
