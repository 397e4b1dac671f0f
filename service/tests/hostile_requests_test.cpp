// Requests shaped to be misread, or to hold the service's memory, time or connections: each is
// refused with its status and its connection closed, nothing sent after it on that connection
// is ever answered, and signed-in requests keep being answered meanwhile.
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "demo_fixture.h"
#include "loopback.h"

namespace corvane::test {
namespace {

using namespace std::chrono_literals;

// A failed connect is recorded as a test failure but does not stop the test; the negative
// descriptor is still returned.
int connect_to(int port) {
  const int fd = test_http::connect_loopback(port);
  if (fd < 0) ADD_FAILURE() << "cannot connect";
  return fd;
}

// Reads what the service writes until it closes the connection or the patience runs out.
struct Received {
  std::string text;
  bool closed = false;
};

// Polls in 100 ms slices until the deadline, and a recv of 0 (the peer closed) or an error marks
// the connection closed; the deadline is checked only before each poll, so a patience of 1 ms
// still waits up to 100 ms once.
Received read_until_closed(int fd, std::chrono::milliseconds patience) {
  Received received;
  const auto give_up = std::chrono::steady_clock::now() + patience;
  while (std::chrono::steady_clock::now() < give_up) {
    pollfd ready{fd, POLLIN, 0};
    if (poll(&ready, 1, 100) <= 0) continue;
    char buffer[4096];
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) {
      received.closed = true;
      break;
    }
    received.text.append(buffer, static_cast<std::size_t>(n));
  }
  return received;
}

// Sends the request (as far as the service takes it) on a new connection, and reads to the close.
Received send_and_read(int port, std::string_view request, std::chrono::milliseconds patience = 10s) {
  // Sending stops at the first send that fails or takes nothing, so a service that closes
  // mid-request ends the loop quietly; MSG_NOSIGNAL keeps a send to a closed socket from raising
  // SIGPIPE in the test process.
  const int fd = connect_to(port);
  while (!request.empty()) {
    const ssize_t n = ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    if (n <= 0) break;
    request.remove_prefix(static_cast<std::size_t>(n));
  }
  Received received = read_until_closed(fd, patience);
  close(fd);
  return received;
}

// A "HTTP/1.1 " counts as a status line only at the very start, right after a CRLF, or right after
// '}' (a JSON body followed directly by the next response); for example, "HTTP/1.1 400
// …{…}HTTP/1.1 200 …" gives {400, 200}.
std::vector<int> statuses(const std::string& received) {
  std::vector<int> found;
  for (std::size_t at = 0; (at = received.find("HTTP/1.1 ", at)) != std::string::npos; at += 9) {
    if (at == 0 || received.compare(at - 2, 2, "\r\n") == 0 || received[at - 1] == '}') {
      found.push_back(std::stoi(received.substr(at + 9, 3)));
    }
  }
  return found;
}

// Appended after each hostile request: if the service read the one before it another way and went
// on, this request would be answered, and a second status would show.
const std::string hidden = "GET /api/health HTTP/1.1\r\nHost: h\r\n\r\n";

// `framing` is inserted as given and must end each of its fields with CRLF; the CRLF added last
// closes the head, so any body follows directly.
std::string post_head(const std::string& framing) {
  return "POST /api/login HTTP/1.1\r\nHost: h\r\nContent-Type: application/json\r\n" + framing + "\r\n";
}

struct Shape {
  std::string why;
  std::string request;
  int status;
};

// Each shape is refused and its connection closed; the request hidden behind it never runs.
void expect_refused(int port, const std::vector<Shape>& shapes) {
  // Each shape must give exactly one status, its refusal, and no answer for the hidden request;
  // the connection must be closed and also announced with Connection: close.
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.why);
    const Received received = send_and_read(port, shape.request + hidden);
    EXPECT_EQ(statuses(received.text), std::vector<int>{shape.status}) << received.text;
    EXPECT_TRUE(received.closed);
    EXPECT_NE(received.text.find("\r\nConnection: close\r\n"), std::string::npos) << received.text;
  }
}

TEST_F(DemoService, FramingThatCouldBeReadTwoWaysIsRefused) {
  // The declared length is exactly that of the hidden request, which is the body, so a reader that
  // ignored bodies on GET would run it as a second request.
  const std::string get_with_body =
      "GET /api/me HTTP/1.1\r\nHost: h\r\nContent-Length: " + std::to_string(hidden.size()) + "\r\n\r\n" + hidden;
  // Ambiguous framing in all its forms: length together with chunked, repeated or listed lengths
  // even when they are equal, lengths that are signed, have letters or leading zeros, or are
  // empty, a coding before chunked, chunked on HTTP/1.0, folding, whitespace before a colon,
  // control bytes, bare CR or LF-only lines, missing or doubled Host, bad request lines, bad
  // chunks, and bodies on GET or HEAD.
  expect_refused(
      service.port(),
      {
          {"length and chunked", post_head("Content-Length: 5\r\nTransfer-Encoding: chunked\r\n") + "0\r\n\r\n", 400},
          {"chunked and length", post_head("Transfer-Encoding: chunked\r\nContent-Length: 5\r\n") + "0\r\n\r\n", 400},
          {"two different lengths", post_head("Content-Length: 2\r\nContent-Length: 3\r\n") + "{}", 400},
          {"the same length twice", post_head("Content-Length: 2\r\nContent-Length: 2\r\n") + "{}", 400},
          {"length as a list", post_head("Content-Length: 2, 2\r\n") + "{}", 400},
          {"signed length", post_head("Content-Length: +2\r\n") + "{}", 400},
          {"length with letters", post_head("Content-Length: 2abc\r\n") + "{}", 400},
          {"negative length", post_head("Content-Length: -1\r\n"), 400},
          {"empty length", post_head("Content-Length: \r\n"), 400},
          {"length of twenty digits", post_head("Content-Length: 00000000000000000002\r\n") + "{}", 400},
          {"a coding before chunked", post_head("Transfer-Encoding: gzip, chunked\r\n") + "0\r\n\r\n", 400},
          {"chunked twice", post_head("Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n") + "0\r\n\r\n",
           400},
          {"chunked on HTTP/1.0",
           "POST /api/login HTTP/1.0\r\nContent-Type: application/json\r\n"
           "Transfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
           400},
          {"a folded line", "GET /api/health HTTP/1.1\r\nHost: h\r\nX-Note: a\r\n b\r\n\r\n", 400},
          {"a space before the colon", post_head("Content-Length : 2\r\n") + "{}", 400},
          {"a tab before the colon", post_head("Content-Length\t: 2\r\n") + "{}", 400},
          {"NUL in a value", std::string("GET /api/health HTTP/1.1\r\nHost: h\r\nX-Note: a\0b\r\n\r\n", 46), 400},
          {"ESC in a value", "GET /api/health HTTP/1.1\r\nHost: h\r\nX-Note: a\x1b[0m\r\n\r\n", 400},
          {"DEL in a value", "GET /api/health HTTP/1.1\r\nHost: h\r\nX-Note: a\x7f\r\n\r\n", 400},
          {"a bare CR in a value", "GET /api/health HTTP/1.1\r\nHost: h\r\nX-Note: a\rb\r\n\r\n", 400},
          {"lines ended by LF alone", "GET /api/health HTTP/1.1\nHost: h\n\n", 400},
          {"a field without a colon", "GET /api/health HTTP/1.1\r\nHost: h\r\nX-Note\r\n\r\n", 400},
          {"two hosts", "GET /api/health HTTP/1.1\r\nHost: h\r\nHost: i\r\n\r\n", 400},
          {"no host", "GET /api/health HTTP/1.1\r\n\r\n", 400},
          {"two spaces in the request line", "GET  /api/health HTTP/1.1\r\nHost: h\r\n\r\n", 400},
          {"an unknown version", "GET /api/health HTTP/1.2\r\nHost: h\r\n\r\n", 400},
          {"a chunk longer than its size", post_head("Transfer-Encoding: chunked\r\n") + "2\r\n{}}\r\n0\r\n\r\n", 400},
          {"a chunk without its CRLF", post_head("Transfer-Encoding: chunked\r\n") + "2\r\n{}0\r\n\r\n", 400},
          {"a signed chunk size", post_head("Transfer-Encoding: chunked\r\n") + "+2\r\n{}\r\n0\r\n\r\n", 400},
          {"a body on GET", get_with_body, 400},
          {"a body on HEAD", "HEAD /api/health HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
           400},
      });
}

// An absolute target, with a scheme in either case and with or without a port, is served as its
// path, and an empty line before a request line is passed over; the second request asks to close,
// so two 200s followed by a close are expected.
TEST_F(DemoService, AnAbsoluteTargetIsReadAsItsPath) {
  const std::string last = "GET /api/health HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n";
  for (const std::string first : {"GET http://127.0.0.1/api/health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
                                  "GET HTTP://clinic.example:8443/api/health HTTP/1.1\r\nHost: h\r\n\r\n",
                                  "\r\nGET /api/health HTTP/1.1\r\nHost: h\r\nContent-Length: 0\r\n\r\n"}) {
    const Received received = send_and_read(service.port(), first + last);
    EXPECT_EQ(statuses(received.text), (std::vector<int>{200, 200})) << first;
    EXPECT_TRUE(received.closed);
  }
}

TEST_F(DemoService, EveryPartOfARequestHasItsBound) {
  // Host plus 98 fields makes 99; adding Connection gives 100, within the bound, and the "101
  // fields" case instead adds two fields to reach 101.
  std::string ninety_nine_fields = "GET /api/health HTTP/1.1\r\nHost: h\r\n";
  for (int i = 0; i < 98; ++i) ninety_nine_fields += "X-F" + std::to_string(i) + ": v\r\n";
  const Received at_bound = send_and_read(service.port(), ninety_nine_fields + "Connection: close\r\n\r\n");
  EXPECT_EQ(statuses(at_bound.text), std::vector<int>{200}) << "100 fields are within the bound";

  // 64 KiB with no line end, more than both the 8 KiB line bound and the 16 KiB head bound, so the
  // service must refuse it while it is still arriving.
  const std::string endless = std::string(64 * 1024, 'a');
  // The limits are these: 1048577 is 1 MiB plus one byte; the hex chunk size 100001 is 1048577,
  // refused from its size line alone; the chunks 0x80000 (524288) and 0x80001 (524289) are each
  // under 1 MiB but add up to 1048577; an endless chunk-size line or trailer is refused with 400,
  // not 431.
  expect_refused(
      service.port(),
      {
          {"a request line over 8 KiB",
           "GET /api/patients?q=" + std::string(9000, 'a') + " HTTP/1.1\r\nHost: h\r\n\r\n", 414},
          {"an endless request line", "GET /" + endless, 414},
          {"a head over 16 KiB",
           "GET /api/health HTTP/1.1\r\nHost: h\r\nX-Big: " + std::string(17 * 1024, 'a') + "\r\n\r\n", 431},
          {"endless fields", "GET /api/health HTTP/1.1\r\nHost: h\r\nX-Big: " + endless, 431},
          {"101 fields", ninety_nine_fields + "X-A: v\r\nX-B: v\r\n\r\n", 431},
          {"a declared body over 1 MiB", post_head("Content-Length: 1048577\r\n"), 413},
          {"a chunk over 1 MiB", post_head("Transfer-Encoding: chunked\r\n") + "100001\r\n", 413},
          {"chunks adding up to over 1 MiB",
           post_head("Transfer-Encoding: chunked\r\n") + "80000\r\n" + std::string(0x80000, ' ') + "\r\n80001\r\n" +
               std::string(0x80001, ' ') + "\r\n0\r\n\r\n",
           413},
          {"an endless chunk-size line", post_head("Transfer-Encoding: chunked\r\n") + "2;x=" + endless, 400},
          {"an endless trailer", post_head("Transfer-Encoding: chunked\r\n") + "2\r\n{}\r\n0\r\nX-T: " + endless, 400},
      });
  // The signed-in session is still answered after every refusal.
  EXPECT_EQ(api.get("/api/me").status, 200);
}

// The service's resident memory in kB: now, or its peak.
long memory_kb(pid_t pid, const std::string& field) {
  // Reads a field such as VmRSS (now) or VmHWM (peak) from /proc/<pid>/status; `stol` skips the
  // spaces after the colon and stops at " kB"; the function returns -1 when the field is not
  // there.
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  }
  return -1;
}

TEST_F(DemoService, AThousandEndlessHeadsHoldLittleMemoryAndGiveItBack) {
  // Raises the open-file soft limit to the hard limit, and skips the test if that is still under
  // 1100, so there is room for 1000 client sockets plus those the test already holds.
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
  constexpr int clients = 1000;
  if (limit.rlim_cur < clients + 100) GTEST_SKIP() << "too few descriptors for the test";

  const long before = memory_kb(service.pid(), "VmRSS");
  std::vector<int> fds;
  for (int i = 0; i < clients; ++i) {
    fds.push_back(connect_to(service.port()));
    // Odd-numbered clients begin a request line that never ends, and even-numbered ones send a
    // full request line and Host with fields still to come, so both the 414 line bound and the 431
    // head bound are reached.
    const std::string start = i % 2 ? "GET /" : "GET /api/health HTTP/1.1\r\nHost: h\r\n";
    ::send(fds.back(), start.data(), start.size(), MSG_NOSIGNAL);
  }
  // A line or a field a kilobyte at a time, until the service refuses each.
  const std::string line(1024, 'a');
  // 8 + 1014 + 2 = 1024 bytes, so each field adds exactly 1 KiB, like the line sent to the
  // odd-numbered clients.
  const std::string field = "X-Fill: " + std::string(1014, 'a') + "\r\n";
  // 24 rounds of 1 KiB make 24 KiB per connection, more than both the 8 KiB and the 16 KiB bounds;
  // MSG_DONTWAIT lets a full socket buffer drop a send rather than block once the service stops
  // reading a refused connection.
  for (int round = 0; round < 24; ++round) {
    for (int i = 0; i < clients; ++i) {
      const std::string& more = i % 2 ? line : field;
      ::send(fds[i], more.data(), more.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    }
  }
  // A connection counts only if it was closed after exactly one status, 414 or 431; each bool adds
  // 0 or 1.
  int refused = 0;
  for (const int fd : fds) {
    const Received received = read_until_closed(fd, 10s);
    const auto status = statuses(received.text);
    refused += received.closed && status.size() == 1 && (status[0] == 414 || status[0] == 431);
    close(fd);
  }
  EXPECT_EQ(refused, clients);
  // VmHWM is the highest resident size since the service started, so it covers the surge just
  // ended.
  const long peak = memory_kb(service.pid(), "VmHWM");
  // Given back once the surge has passed, within a few seconds.
  long after = memory_kb(service.pid(), "VmRSS");
  // Rechecks every 100 ms for up to 150 times (15 s) while resident memory stays more than 8 MiB
  // above the baseline.
  for (int i = 0; i < 150 && after - before > 8 * 1024; ++i) {
    std::this_thread::sleep_for(100ms);
    after = memory_kb(service.pid(), "VmRSS");
  }
  std::cout << clients << " endless heads: resident " << before << " kB before, peak " << peak << " kB, " << after
            << " kB after\n";
  // Sizes are in kB: the peak must stay under 200 MiB, and afterwards no more than 8 MiB may
  // remain above the baseline.
  EXPECT_LT(peak, 200 * 1024);
  EXPECT_LT(after - before, 8 * 1024);
  EXPECT_EQ(api.get("/api/me").status, 200);
}

TEST(SlowClients, ASlowHeadAndASlowBodyAreClosedUnansweredWhileOthersAreServed) {
  TempDir dir;
  // A separate service with a 1500 ms head timeout: `slow_head` never finishes its head, and
  // `slow_body` declares 1000 bytes but sends one each tick.
  ServiceProcess service(dir.path() / "records.db", {"--demo"}, {{"CORVANE_HEAD_TIMEOUT_MS", "1500"}});
  Api api(service.port());
  api.login(service.demo_code());

  const int slow_head = connect_to(service.port());
  const int slow_body = connect_to(service.port());
  const std::string body_head = post_head("Content-Length: 1000\r\n");
  ::send(slow_body, body_head.data(), body_head.size(), MSG_NOSIGNAL);
  ::send(slow_head, "GET /api/me HTTP/1.1\r\n", 22, MSG_NOSIGNAL);
  // A byte every half second: far under the least rate a body must keep after its first seconds.
  bool head_closed = false;
  bool body_closed = false;
  std::string received;
  const auto started = std::chrono::steady_clock::now();
  std::chrono::steady_clock::duration head_took{};
  std::chrono::steady_clock::duration body_took{};
  // At most 40 ticks of 500 ms, about 20 s, stopping early once both connections are closed.
  for (int tick = 0; tick < 40 && !(head_closed && body_closed); ++tick) {
    ::send(slow_head, "X: y\r\n", 6, MSG_NOSIGNAL);
    ::send(slow_body, "{", 1, MSG_NOSIGNAL);
    // On the second tick, while both slow connections are open, a signed-in request must still be
    // answered.
    if (tick == 1) { EXPECT_EQ(api.get("/api/me").status, 200); }
    std::this_thread::sleep_for(500ms);
    // Each connection not yet closed is read briefly; any bytes are collected, and the time from
    // `started` to its close is recorded.
    for (auto [fd, closed, took] :
         {std::tuple{slow_head, &head_closed, &head_took}, std::tuple{slow_body, &body_closed, &body_took}}) {
      if (*closed) continue;
      const Received now = read_until_closed(fd, 1ms);
      received += now.text;
      if (now.closed) {
        *closed = true;
        *took = std::chrono::steady_clock::now() - started;
      }
    }
  }
  close(slow_head);
  close(slow_body);
  EXPECT_TRUE(head_closed) << "a head trickling past its deadline kept its connection";
  EXPECT_TRUE(body_closed) << "a body trickling under the least rate kept its connection";
  // Neither slow connection may receive any bytes at all before it is closed.
  EXPECT_EQ(received, "");
  std::cout << "slow head closed after " << std::chrono::duration_cast<std::chrono::milliseconds>(head_took).count()
            << " ms, slow body after " << std::chrono::duration_cast<std::chrono::milliseconds>(body_took).count()
            << " ms\n";
}

TEST(ConnectionCap, PastTheCapTheLongestIdleConnectionMakesRoom) {
  TempDir dir;
  constexpr int cap = 16;
  ServiceProcess service(dir.path() / "records.db", {"--demo"}, {{"CORVANE_MAX_CONNECTIONS", std::to_string(cap)}});
  Api api(service.port());
  api.login(service.demo_code());

  std::vector<int> idle;
  // 48 connections, three times the cap, opened 5 ms apart so the service accepts them in this
  // order.
  for (int i = 0; i < 3 * cap; ++i) {
    idle.push_back(connect_to(service.port()));
    std::this_thread::sleep_for(5ms);  // accepted in the order opened
  }
  // A signed-in request is still answered with the cap far exceeded.
  EXPECT_EQ(api.get("/api/me").status, 200);
  std::this_thread::sleep_for(200ms);
  int closed = 0;
  // The oldest connection must have been closed and the newest kept; at least 32 closed means that
  // at least the 32 beyond the cap of 16 were closed.
  for (std::size_t i = 0; i < idle.size(); ++i) {
    const bool was_closed = read_until_closed(idle[i], 1ms).closed;
    closed += was_closed;
    if (i + 1 == idle.size()) { EXPECT_FALSE(was_closed) << "the newest connection was closed"; }
    if (i == 0) { EXPECT_TRUE(was_closed) << "the oldest idle connection kept its place"; }
  }
  EXPECT_GE(closed, 2 * cap);
  for (const int fd : idle) close(fd);
}

}  // namespace
}  // namespace corvane::test
