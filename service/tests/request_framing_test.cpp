// Bodies however they are framed, bodies that are not JSON, and the answers the server
// makes before any route runs: each is refused within the size limit, with CORS headers and a
// JSON error, and nothing is stored.
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "demo_fixture.h"
#include "loopback.h"

namespace corvane::test {
namespace {

// Every raw request sends this Origin, and the CORS checks expect the same value back as
// Access-Control-Allow-Origin.
constexpr const char* page_origin = "http://127.0.0.1:5173";

// A status of 0 means no answer could be read, or it did not start with "HTTP/1.1 ". A body that
// is not JSON parses to a discarded value, not an exception.
struct RawAnswer {
  int status = 0;
  std::string head;
  nlohmann::json body;
  // Matches a whole header line, with exact case and spacing, between CRLFs. This works because
  // head begins with the status line and keeps the CRLF that ends the last header.
  bool has_header(const std::string& line) const { return head.find("\r\n" + line + "\r\n") != std::string::npos; }
};

// One plain TCP connection, for requests the HTTP client library will not send.
class RawConnection {
 public:
  // A failed connect only records a test failure. The 10-second timeouts stop send and recv from
  // blocking a test forever when the service stops reading or never answers.
  explicit RawConnection(int port) : fd_(test_http::connect_loopback(port)) {
    if (fd_ < 0) ADD_FAILURE() << "cannot connect";
    const timeval timeout{10, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  }
  ~RawConnection() { close(fd_); }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  // False once the service stops taking the request.
  bool send_all(std::string_view data) {
    while (!data.empty()) {
      // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE that
      // would kill the test process.
      const ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  // One answer, read up to the end of its Content-Length body.
  RawAnswer read_answer() {
    RawAnswer answer;
    std::size_t head_end = std::string::npos;
    std::size_t total = std::string::npos;
    // Until the head is complete, total stays unknown. Then total is the head, its blank line and
    // Content-Length. For example, a head ending at offset 100 with "Content-Length: 37" gives 100
    // + 4 + 37 = 141. 18 is the length of "\r\nContent-Length: ", and a head without that exact
    // header counts as having no body.
    while (total == std::string::npos || pending_.size() < total) {
      if (head_end == std::string::npos && (head_end = pending_.find("\r\n\r\n")) != std::string::npos) {
        const auto at = pending_.find("\r\nContent-Length: ");
        total = head_end + 4 + (at < head_end ? std::stoul(pending_.substr(at + 18)) : 0);
        // The loop is checked again before reading more, because pending_ may already hold the
        // whole answer.
        continue;
      }
      char buffer[4096];
      const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
      // On EOF, error or receive timeout, the answer is returned empty with status 0.
      if (n <= 0) return answer;
      pending_.append(buffer, static_cast<std::size_t>(n));
    }
    if (pending_.rfind("HTTP/1.1 ", 0) != 0) return answer;
    // The status is the three characters after the 9-character "HTTP/1.1 ".
    answer.status = std::stoi(pending_.substr(9, 3));
    answer.head = pending_.substr(0, head_end + 2);
    answer.body = nlohmann::json::parse(pending_.substr(head_end + 4, total - head_end - 4), nullptr, false);
    // Only this answer is erased. Any bytes of a later answer stay in pending_, where
    // closed_by_service sees them.
    pending_.erase(0, total);
    return answer;
  }

  // Whether the service has closed the connection with nothing more written.
  bool closed_by_service() {
    char byte = 0;
    // This is true only with nothing buffered and recv returning EOF or an error. A receive
    // timeout counts as an error, so a connection that stays open and silent for 10 seconds also
    // counts.
    return pending_.empty() && recv(fd_, &byte, 1, 0) <= 0;
  }

 private:
  int fd_;
  std::string pending_;
};

// The service's peak resident memory in kB, found by its database path on its command line.
long peak_rss_kb(const std::filesystem::path& db) {
  // Looks for a process whose command line contains both the database path and "serve". The
  // arguments are NUL-separated, but a substring search still finds them. VmHWM is given in kB,
  // and stol skips the spaces before the number and stops at " kB". Returns -1 when no process
  // matches.
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream cmdline(entry.path() / "cmdline");
    std::stringstream args;
    args << cmdline.rdbuf();
    if (args.str().find(db.string()) == std::string::npos || args.str().find("serve") == std::string::npos) continue;
    std::ifstream status(entry.path() / "status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    }
  }
  return -1;
}

std::string request_head(const std::string& method, const std::string& path, const std::string& token,
                         const std::string& framing) {
  // framing must end with its own CRLF. The final "\r\n" is the blank line that ends the head, so
  // the body follows directly.
  return method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: " + page_origin + "\r\nAuthorization: Bearer " +
         token + "\r\nContent-Type: application/json\r\n" + framing + "\r\n";
}

TEST_F(DemoService, AChunkedBodyOverTheLimitIsRefusedBeforeItIsHeld) {
  const long long visit = new_visit();
  const std::string draft_before = db_text(db, "SELECT draft FROM visits WHERE id = " + std::to_string(visit));
  const long rss_before = peak_rss_kb(db);
  ASSERT_GT(rss_before, 0);

  RawConnection connection(service.port());
  ASSERT_TRUE(connection.send_all(request_head("PUT", visit_path(visit), api.token, "Transfer-Encoding: chunked\r\n")));
  // Hex b is 11, the length of {"draft": ", so the body opens a JSON string that the chunks below
  // fill.
  ASSERT_TRUE(connection.send_all("b\r\n{\"draft\": \"\r\n"));
  // Hex 100000 is 1,048,576, which is 1 << 20 and matches the chunk's payload.
  const std::string chunk = "100000\r\n" + std::string(1 << 20, 'x') + "\r\n";
  std::size_t sent = 0;
  // Up to 40 MiB. The loop stops at the first send that fails, so sent counts only chunks the
  // socket fully accepted.
  for (int i = 0; i < 40 && connection.send_all(chunk); ++i) sent += 1 << 20;
  // The result is ignored because the service may already have closed. This is the closing "} and
  // the zero-length final chunk.
  connection.send_all("2\r\n\"}\r\n0\r\n\r\n");

  const auto answer = connection.read_answer();
  EXPECT_EQ(answer.status, 413);
  EXPECT_TRUE(answer.has_header("Connection: close"));
  EXPECT_TRUE(connection.closed_by_service());
  EXPECT_TRUE(answer.has_header(std::string("Access-Control-Allow-Origin: ") + page_origin));
  EXPECT_FALSE(answer.body.value("error", "").empty());
  // The service stops reading soon after the limit: the rest never leaves this side.
  EXPECT_LT(sent, 8u << 20);
  const long rss_after = peak_rss_kb(db);
  std::cout << "chunked 40 MB body: refused after " << sent / 1024 << " KB taken by the socket; peak RSS " << rss_before
            << " kB before, " << rss_after << " kB after\n";
  // 20 * 1024 kB is 20 MiB, half of the body offered, so the service cannot have held the whole
  // body in memory.
  EXPECT_LT(rss_after - rss_before, 20 * 1024);
  EXPECT_EQ(db_text(db, "SELECT draft FROM visits WHERE id = " + std::to_string(visit)), draft_before);
  // A normal request still succeeds afterwards, so the refusal did not take the service down.
  EXPECT_EQ(api.get("/api/me").status, 200);
}

TEST_F(DemoService, EveryFramingOfABodyIsLimited) {
  const long long visit = new_visit();
  const std::string path = visit_path(visit);
  // The draft is 1,126,400 characters. Every case that sends it expects 413 or 405, never a stored
  // draft.
  const std::string big_draft = nlohmann::json{{"draft", std::string(1100 * 1024, 'x')}}.dump();
  const std::string small_draft = nlohmann::json{{"draft", "【主訴】頭痛"}}.dump();
  // Sends the whole body as one chunk, then the zero-length terminator. For example, "{}" becomes
  // "2\r\n{}\r\n0\r\n\r\n".
  auto chunked = [](const std::string& body) {
    std::ostringstream out;
    out << std::hex << body.size() << "\r\n" << body << "\r\n0\r\n\r\n";
    return out.str();
  };
  struct Case {
    std::string why;
    std::string method;
    std::string path;
    std::string framing;
    std::string body;
    int status;
  };
  // Only the small chunked PUT expects 200. The draft check after the loop relies on no other case
  // writing. "zz" is not a hex size, hence 400.
  const std::vector<Case> cases = {
      {"declared length over the limit", "PUT", path, "Content-Length: " + std::to_string(big_draft.size()) + "\r\n",
       big_draft, 413},
      {"chunked, within the limit", "PUT", path, "Transfer-Encoding: chunked\r\n", chunked(small_draft), 200},
      {"chunked, to no route", "POST", "/api/nothing", "Transfer-Encoding: chunked\r\n", chunked(big_draft), 413},
      {"chunked, to no route, small", "PUT", "/api/nothing", "Transfer-Encoding: chunked\r\n", chunked("{}"), 404},
      {"chunked, malformed", "PUT", path, "Transfer-Encoding: chunked\r\n", "zz\r\nabc\r\n", 400},
      {"PATCH, chunked", "PATCH", path, "Transfer-Encoding: chunked\r\n", chunked(big_draft), 405},
      {"DELETE, chunked", "DELETE", path, "Transfer-Encoding: chunked\r\n", chunked(big_draft), 405},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    RawConnection connection(service.port());
    // The send results are not checked, since the service may close before the whole body is
    // taken. The answer's status is what is tested.
    connection.send_all(request_head(c.method, c.path, api.token, c.framing));
    connection.send_all(c.body);
    const auto answer = connection.read_answer();
    EXPECT_EQ(answer.status, c.status);
    EXPECT_TRUE(answer.has_header(std::string("Access-Control-Allow-Origin: ") + page_origin));
    EXPECT_TRUE(answer.body.is_object());
    // An error key must appear exactly when the status is not 200.
    EXPECT_EQ(answer.body.contains("error"), c.status != 200);
  }
  // The stored draft is the one from the single 200 case, so none of the refused requests wrote
  // anything.
  EXPECT_EQ(db_text(db, "SELECT draft FROM visits WHERE id = " + std::to_string(visit)), "【主訴】頭痛");
}

TEST_F(DemoService, ABodyMustBeJson) {
  const std::string login = nlohmann::json{{"invite_code", service.demo_code()}}.dump();
  // The token count is taken before the logins, so the final check shows that no refused login
  // issued a token.
  const long long tokens = db_integer(db, "SELECT count(*) FROM tokens");
  // These are near misses: JSON-like subtypes and a non-UTF-8 charset are refused as well as
  // plainly different types.
  for (const std::string type : {"text/plain", "text/plain;charset=UTF-8", "application/x-www-form-urlencoded",
                                 "multipart/form-data; boundary=x", "application/jsonp",
                                 "application/json; charset=latin1", "application/json-seq"}) {
    Api anonymous(service.port());
    const auto answer = anonymous.send("POST", "/api/login", login, {{"Content-Type", type}, {"Origin", page_origin}});
    EXPECT_EQ(answer.status, 415) << type;
    EXPECT_FALSE(answer.body.value("error", "").empty()) << type;
    EXPECT_EQ(answer.header("Access-Control-Allow-Origin"), page_origin) << type;
  }
  EXPECT_EQ(db_integer(db, "SELECT count(*) FROM tokens"), tokens);
  // The accepted types show that the media type is compared without regard to case, and that a
  // UTF-8 charset may be given in any case or quoted.
  for (const std::string type : {"application/json", "Application/JSON", "application/json; charset=utf-8",
                                 "application/json;charset=\"UTF-8\""}) {
    Api anonymous(service.port());
    EXPECT_EQ(anonymous.send("POST", "/api/login", login, {{"Content-Type", type}}).status, 200) << type;
  }
  // A POST without a body needs no type.
  RawConnection bodiless(service.port());
  const long long visit = new_visit();
  // This request has Content-Length 0 and no Content-Type header, and a 204 is expected.
  bodiless.send_all("POST " + visit_path(visit, "/copied") + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " +
                    api.token + "\r\nContent-Length: 0\r\n\r\n");
  EXPECT_EQ(bodiless.read_answer().status, 204);
}

TEST_F(DemoService, AnswersMadeBeforeAnyRouteCarryCorsAndAJsonError) {
  struct Case {
    std::string why;
    std::string request;
    int status;
    std::string allowed_origin;
  };
  // The query is 9000 characters, and the request still carries the page's Origin.
  const std::string long_query = "GET /api/patients?q=" + std::string(9000, 'a') + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                                 "Origin: " + page_origin + "\r\n\r\n";
  const std::vector<Case> cases = {
      // The server reads no headers of these, so the origin is unknown.
      {"search query over the length limit", long_query, 414, "*"},
      {"malformed request line", "NONSENSE\r\n\r\n", 400, "*"},
      {"unknown path",
       "GET /api/nothing HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: " + std::string(page_origin) + "\r\n\r\n", 404,
       page_origin},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    RawConnection connection(service.port());
    connection.send_all(c.request);
    const auto answer = connection.read_answer();
    EXPECT_EQ(answer.status, c.status);
    // The whole head is printed on failure, so a missing or different header can be seen.
    EXPECT_TRUE(answer.has_header("Access-Control-Allow-Origin: " + c.allowed_origin)) << answer.head;
    EXPECT_TRUE(answer.has_header("Content-Type: application/json; charset=utf-8")) << answer.head;
    EXPECT_FALSE(answer.body.value("error", "").empty());
  }
}

}  // namespace
}  // namespace corvane::test
