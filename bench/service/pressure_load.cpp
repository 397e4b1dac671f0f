// Holds the service under the pressure of hostile and heavy clients at once: draft streams,
// silent connections, heads sent a line every 2 s and bodies sent a byte every 2 s, each opened
// again when the service closes it. Meanwhile times GET /api/me on a connection of its own and
// reads the service's threads and memory. Raw sockets only; one thread holds every connection.
// Prints one figure a line: what was measured, a tab, the figure.
//   pressure_load PORT CODE PID STREAMS IDLE SLOW_HEADS SLOW_BODIES SECONDS
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "loopback.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Set in main before any connection opens; the prober thread reads it too.
int port = 0;

int open_connection() {
  const int fd = corvane::test_http::connect_loopback(port);
  if (fd < 0) return -1;
  const int on = 1;
  // TCP_NODELAY sends small writes, such as one header line or one byte, at once instead of
  // holding them back to be merged.
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return fd;
}

bool send_all(int fd, const std::string& data) {
  std::size_t sent = 0;
  while (sent < data.size()) {
    // Loops over partial sends. MSG_NOSIGNAL makes a closed peer return an error instead of
    // raising SIGPIPE.
    const ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

// One request on its own connection, answered whole before the service closes it.
std::string ask(const std::string& request) {
  const int fd = open_connection();
  if (fd < 0 || !send_all(fd, request)) return {};
  std::string answer;
  char buffer[4096];
  // Reads until the service closes the connection, so the request must carry Connection: close,
  // which request() adds by default.
  for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, static_cast<std::size_t>(n));
  close(fd);
  return answer;
}

std::string request(const std::string& method, const std::string& path, const std::string& token,
                    const std::string& body, bool keep_alive = false) {
  // Content headers are added only for a non-empty body. Without keep_alive the service is asked
  // to close after answering.
  std::string text = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  if (!token.empty()) text += "Authorization: Bearer " + token + "\r\n";
  if (!body.empty()) {
    text += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
  }
  if (!keep_alive) text += "Connection: close\r\n";
  return text + "\r\n" + body;
}

// The value of "key":"..." or "key":123 in a small JSON answer.
std::string json_field(const std::string& answer, const std::string& key) {
  const auto at = answer.find("\"" + key + "\":");
  if (at == std::string::npos) return {};
  // Skips the quote, key, quote and colon (key.size() + 3), then an opening quote if the value is
  // a string. Example: {"id":42} finds the key at 1, starts at 6 and stops at '}', giving "42". A
  // key that is absent gives "", which main treats as failure.
  auto start = at + key.size() + 3;
  if (answer[start] == '"') ++start;
  const auto end = answer.find_first_of("\",}", start);
  return answer.substr(start, end - start);
}

std::size_t content_length(const std::string& head) {
  const auto at = head.find("\r\nContent-Length: ");
  // 18 is the length of "\r\nContent-Length: ". The header name must match exactly; without it the
  // length is 0.
  return at == std::string::npos ? 0 : std::stoul(head.substr(at + 18));
}

long proc_status(int pid, const std::string& field) {
  // Reads Linux /proc/PID/status. stol stops at the " kB" unit, so VmRSS comes in kB and Threads
  // as a count. -1 when the field or process is not found.
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  }
  return -1;
}

// The order matches counts[] in main, which casts the index k back to a Kind.
enum class Kind { stream, idle, slow_head, slow_body };

struct Peer {
  explicit Peer(Kind kind) : kind(kind) {}
  Kind kind;
  int fd = -1;
  Clock::time_point next_send;
  // Counts every successful connect, so reopened() reports opened - 1 per peer.
  std::size_t opened = 0;
  bool answered = false;  // a stream's head has come
};

struct Load {
  std::string token;
  std::vector<std::string> visits;
  std::vector<Peer> peers;

  // A failed connect leaves fd at -1, and the next step tries again when reopening. index picks
  // the visit round-robin. A slow head sends only its request line and never the blank line; a
  // slow body declares 1000 bytes and has sent none of them.
  void open(Peer& peer, std::size_t index) {
    peer.fd = open_connection();
    if (peer.fd < 0) return;
    ++peer.opened;
    peer.answered = false;
    peer.next_send = Clock::now() + 2s;
    switch (peer.kind) {
      case Kind::stream:
        send_all(peer.fd, request("POST", "/api/visits/" + visits[index % visits.size()] + "/generate", token,
                                  R"({"notes":"肩頸痠痛一週 久坐電腦 舌淡紅苔薄白 脈弦"})", true));
        break;
      case Kind::idle:
        break;
      case Kind::slow_head:
        send_all(peer.fd, "GET /api/me HTTP/1.1\r\n");
        break;
      case Kind::slow_body:
        send_all(peer.fd,
                 "POST /api/patients HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                 "Content-Length: 1000\r\n\r\n");
        break;
    }
  }

  // Reads what has come, sends what is due, and opens again what the service closed.
  void step(bool reopen) {
    std::vector<pollfd> ready;
    ready.reserve(peers.size());
    // One pollfd per peer, in the same order, so ready[i] belongs to peers[i]. A closed peer's fd
    // is -1, which poll ignores. The 10 ms timeout keeps the loop turning so trickle sends come
    // due even when nothing arrives.
    for (const Peer& peer : peers) ready.push_back({peer.fd, POLLIN, 0});
    poll(ready.data(), ready.size(), 10);
    const auto now = Clock::now();
    for (std::size_t i = 0; i < peers.size(); ++i) {
      Peer& peer = peers[i];
      if (peer.fd >= 0 && (ready[i].revents & (POLLIN | POLLHUP | POLLERR))) {
        char buffer[16384];
        // What arrives is dropped; any byte marks a stream as answered. End of stream, or an error
        // other than EAGAIN, closes the peer.
        const ssize_t n = recv(peer.fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) peer.answered = true;
        if (n == 0 || (n < 0 && errno != EAGAIN)) {
          close(peer.fd);
          peer.fd = -1;
        }
      }
      if (peer.fd >= 0 && now >= peer.next_send && (peer.kind == Kind::slow_head || peer.kind == Kind::slow_body)) {
        // A slow head adds one 11-byte header line, a slow body one space, so neither request is
        // ever complete. A failed send is ignored; the following poll finds the closed connection.
        send(peer.fd, peer.kind == Kind::slow_head ? "X-Slow: 1\r\n" : " ", peer.kind == Kind::slow_head ? 11 : 1,
             MSG_NOSIGNAL | MSG_DONTWAIT);
        peer.next_send = now + 2s;
      }
      // A peer closed in this pass is opened again in the same pass.
      if (peer.fd < 0 && reopen) open(peer, i);
    }
  }

  std::size_t count(Kind kind, bool want_answered = false) const {
    return static_cast<std::size_t>(std::count_if(peers.begin(), peers.end(), [&](const Peer& p) {
      return p.kind == kind && p.fd >= 0 && (!want_answered || p.answered);
    }));
  }
  std::size_t reopened(Kind kind) const {
    std::size_t total = 0;
    for (const Peer& p : peers) total += p.kind == kind && p.opened > 1 ? p.opened - 1 : 0;
    return total;
  }
};

void figure(const std::string& label, const std::string& value) {
  std::printf("%s\t%s\n", label.c_str(), value.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 9) {
    std::fprintf(stderr, "usage: pressure_load PORT CODE PID STREAMS IDLE SLOW_HEADS SLOW_BODIES SECONDS\n");
    return 2;
  }
  port = std::stoi(argv[1]);
  const std::string code = argv[2];
  const int pid = std::stoi(argv[3]);
  const std::size_t streams = std::stoul(argv[4]);
  // Counts in Kind order: streams, idle, slow heads, slow bodies.
  const std::size_t counts[] = {streams, std::stoul(argv[5]), std::stoul(argv[6]), std::stoul(argv[7])};
  const auto seconds = std::chrono::seconds(std::stoi(argv[8]));

  Load load;
  load.token = json_field(ask(request("POST", "/api/login", "", "{\"invite_code\":\"" + code + "\"}")), "token");
  if (load.token.empty()) {
    std::fprintf(stderr, "cannot sign in\n");
    return 1;
  }
  const std::string patient = json_field(
      ask(request("POST", "/api/patients", load.token, R"({"name":"壓力測試","sex":"女","birth_date":""})")), "id");
  // At most 50 visits; streams share them by index modulo their number.
  for (std::size_t i = 0; i < std::min<std::size_t>(streams, 50); ++i) {
    load.visits.push_back(
        json_field(ask(request("POST", "/api/visits", load.token, "{\"patient_id\":" + patient + "}")), "id"));
  }
  // Resident memory before any pressure, the base for the memory figure per stream.
  const long rss_base = proc_status(pid, "VmRSS");

  // The streams first, alone, for the memory each holds.
  for (std::size_t i = 0; i < streams; ++i) {
    load.peers.emplace_back(Kind::stream);
    load.open(load.peers.back(), i);
  }
  // Waits up to 20 s without reopening, until every stream's answer has begun. Example: 100
  // answered streams raising VmRSS from 50000 to 60000 kB report 100 kB each.
  for (auto until = Clock::now() + 20s; Clock::now() < until && load.count(Kind::stream, true) < streams;)
    load.step(false);
  const std::size_t streams_open = load.count(Kind::stream, true);
  const long rss_streams = proc_status(pid, "VmRSS");
  // k starts at 1 because the streams are already open.
  for (std::size_t k = 1; k < 4; ++k) {
    for (std::size_t i = 0; i < counts[k]; ++i) {
      load.peers.emplace_back(static_cast<Kind>(k));
      load.open(load.peers.back(), i);
    }
  }

  // /api/me on its own keep-alive connection, every 20 ms.
  std::atomic<bool> timing{true};
  // Written only by the prober and read only after it is joined.
  std::vector<double> latencies;
  std::size_t failed = 0;
  std::thread prober([&] {
    const std::string me = request("GET", "/api/me", load.token, "", true);
    int fd = -1;
    while (timing) {
      const auto start = Clock::now();
      // A failed or non-200 exchange closes the connection, and the next probe reconnects; that
      // reconnect time counts in its latency.
      if (fd < 0) fd = open_connection();
      std::string answer;
      bool whole = fd >= 0 && send_all(fd, me);
      while (whole) {
        char buffer[4096];
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
          whole = false;
          break;
        }
        answer.append(buffer, static_cast<std::size_t>(n));
        const auto head_end = answer.find("\r\n\r\n");
        // The answer is whole once the head's end is found and Content-Length bytes of body follow
        // it.
        if (head_end != std::string::npos &&
            answer.size() >= head_end + 4 + content_length(answer.substr(0, head_end))) {
          break;
        }
      }
      if (!whole || answer.rfind("HTTP/1.1 200", 0) != 0) {
        ++failed;
        if (fd >= 0) close(fd);
        fd = -1;
      } else {
        latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
      }
      std::this_thread::sleep_for(20ms);
    }
    if (fd >= 0) close(fd);
  });
  long threads = 0;
  long rss_peak = 0;
  // Threads and memory are sampled once per step, about every 10 ms, keeping the highest.
  for (auto until = Clock::now() + seconds; Clock::now() < until;) {
    load.step(true);
    threads = std::max(threads, proc_status(pid, "Threads"));
    rss_peak = std::max(rss_peak, proc_status(pid, "VmRSS"));
  }
  // Counted before the prober stops and the peers are closed.
  const std::size_t open_counts[] = {load.count(Kind::stream), load.count(Kind::idle), load.count(Kind::slow_head),
                                     load.count(Kind::slow_body)};
  timing = false;
  prober.join();
  for (Peer& peer : load.peers) {
    if (peer.fd >= 0) close(peer.fd);
  }

  std::sort(latencies.begin(), latencies.end());
  auto at = [&](double share) {
    if (latencies.empty()) return std::string("-");
    char text[32];
    // The nearest sample below the share: with 200 samples, p99 takes index 0.99 × 199, cut to
    // 197; 1.0 takes the last.
    std::snprintf(text, sizeof text, "%.2f ms", latencies[static_cast<std::size_t>(share * (latencies.size() - 1))]);
    return std::string(text);
  };
  figure("pressure: /api/me answered",
         std::to_string(latencies.size()) + " of " + std::to_string(latencies.size() + failed));
  figure("pressure: /api/me p50", at(0.5));
  figure("pressure: /api/me p99", at(0.99));
  figure("pressure: /api/me max", at(1.0));
  figure("pressure: streams whose head came", std::to_string(streams_open) + " of " + std::to_string(streams));
  figure("pressure: memory per open stream",
         streams_open ? std::to_string((rss_streams - rss_base) / static_cast<long>(streams_open)) + " kB" : "-");
  figure("pressure: service threads, most", std::to_string(threads));
  // VmRSS is in kB, so dividing by 1024 gives MB.
  figure("pressure: service resident memory, most", std::to_string(rss_peak / 1024) + " MB");
  figure("pressure: open at the end (streams, idle, slow heads, slow bodies)",
         std::to_string(open_counts[0]) + ", " + std::to_string(open_counts[1]) + ", " +
             std::to_string(open_counts[2]) + ", " + std::to_string(open_counts[3]));
  figure("pressure: closed by the service and opened again (idle, slow heads, slow bodies)",
         std::to_string(load.reopened(Kind::idle)) + ", " + std::to_string(load.reopened(Kind::slow_head)) + ", " +
             std::to_string(load.reopened(Kind::slow_body)));
  return 0;
}
