// streams_load PORT INVITE_CODE SERVICE_PID STREAMS IDLE PACE_MS SECONDS
//   signs in, then holds STREAMS draft streams open (each restarted when it ends) and IDLE
//   connections that send nothing or one header line every 3 s (reopened when the service closes
//   them), and meanwhile asks GET /api/me on one keep-alive connection every 20 ms. Prints the
//   /api/me latency, the gaps between one stream's chunks against the pace, how long trickling
//   connections lasted, and the service's resident memory and threads with everything open.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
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

#include <nlohmann/json.hpp>

#include "http_client.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The connect is normally still in progress when this returns; the socket turns writable once it
// completes, which is the EPOLLOUT the main loop waits for before sending.
int connect_nonblocking(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  return fd;
}

// p is a percent from 0 to 100, and the index is clamped to the last element, so p = 100 gives the
// maximum; with 200 values, p = 99 picks index 198. Empty input gives 0.
double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<std::size_t>(p / 100 * values.size()))];
}

// Returns the text after "Field:" on the matching line of the Linux /proc status file, leading
// whitespace and unit included, or "?" when no line matches or the file cannot be read.
std::string service_status(int pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(field + ":", 0) == 0) return line.substr(field.size() + 1);
  }
  return "?";
}

// Strips only leading spaces and tabs; text that is all blanks comes back unchanged.
std::string trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t");
  return first == std::string::npos ? text : text.substr(first);
}

// A stream posts a generation and reads its events, a silent connection sends nothing, and a
// trickle connection sends a request line and then one header line every 3 s without ever ending
// the head.
enum class Kind { stream, silent, trickle };

// One connection slot; its position in peers is the epoll data, and open resets every timing and
// counter when the slot reconnects.
struct Peer {
  Kind kind = Kind::silent;
  int fd = -1;
  std::size_t index = 0;  // the stream's visit
  Clock::time_point opened;
  Clock::time_point last_event;
  Clock::time_point next_line;
  int line = 0;
  // Text events seen on this connection; zero means the next arrival is timed as the first chunk
  // rather than as a gap.
  int events = 0;
  std::string tail;  // the last bytes read, for events split across reads
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 8) {
    std::fprintf(stderr, "usage: streams_load PORT INVITE_CODE SERVICE_PID STREAMS IDLE PACE_MS SECONDS\n");
    return 2;
  }
  const int port = std::stoi(argv[1]);
  const std::string code = argv[2];
  const int pid = std::stoi(argv[3]);
  const std::size_t stream_count = std::stoul(argv[4]);
  const std::size_t idle_count = std::stoul(argv[5]);
  const double pace_ms = std::stod(argv[6]);
  const int seconds = std::stoi(argv[7]);

  corvane::test_http::Client setup(port, {.timeout = std::chrono::seconds(60), .keep_alive = true});
  const corvane::test_http::Headers json{{"Content-Type", "application/json"}};
  auto login = setup.send("POST", "/api/login", json, nlohmann::json{{"invite_code", code}}.dump());
  if (!login || login->status != 200) return std::fprintf(stderr, "sign-in failed\n"), 1;
  const std::string token = nlohmann::json::parse(login->body).at("token");
  const corvane::test_http::Headers auth{{"Authorization", "Bearer " + token}};
  auto with_json = auth;
  with_json.insert(json.begin(), json.end());
  std::vector<long long> visits;
  // Each stream gets its own new patient and visit.
  for (std::size_t i = 0; i < stream_count; ++i) {
    auto patient = setup.send("POST", "/api/patients", with_json,
                              nlohmann::json{{"name", "串流" + std::to_string(i)}, {"sex", "女"}}.dump());
    if (!patient || patient->status >= 300) return std::fprintf(stderr, "cannot add a patient\n"), 1;
    auto visit = setup.send("POST", "/api/visits", with_json,
                            nlohmann::json{{"patient_id", nlohmann::json::parse(patient->body).at("id")}}.dump());
    if (!visit || visit->status >= 300) return std::fprintf(stderr, "cannot add a visit\n"), 1;
    visits.push_back(nlohmann::json::parse(visit->body).at("id"));
  }

  const int epoll = epoll_create1(0);
  std::vector<Peer> peers;
  peers.reserve(stream_count + idle_count);
  const std::string body = nlohmann::json{{"notes", "肩頸痠痛一週 久坐電腦 舌淡紅苔薄白 脈弦"}}.dump();
  // Replaces whatever socket the slot holds with a fresh one. EPOLLONESHOT disarms the fd after
  // each event until it is rearmed, and the rearm adds only EPOLLIN, so EPOLLOUT is reported once
  // per connection and a request is sent only once.
  const auto open = [&](std::size_t slot) {
    Peer& peer = peers[slot];
    if (peer.fd >= 0) {
      epoll_ctl(epoll, EPOLL_CTL_DEL, peer.fd, nullptr);
      close(peer.fd);
    }
    peer.fd = connect_nonblocking(port);
    peer.opened = peer.last_event = Clock::now();
    peer.next_line = peer.opened + std::chrono::seconds(3);
    peer.line = peer.events = 0;
    peer.tail.clear();
    epoll_event watched{EPOLLIN | EPOLLOUT | EPOLLONESHOT, {.u64 = slot}};
    epoll_ctl(epoll, EPOLL_CTL_ADD, peer.fd, &watched);
  };
  // Idle connections open spread over the first 5 s, as clients arrive, so that their closing
  // at the head deadline is spread too.
  const auto started = Clock::now();
  std::size_t idle_opened = 0;
  // Idle slots take the first idle_count positions, so open(idle_opened) reaches them; they
  // alternate starting with silent, so with IDLE = 5 slots 0, 2 and 4 are silent and 1 and 3
  // trickle.
  for (std::size_t i = 0; i < idle_count; ++i) peers.emplace_back().kind = i % 2 ? Kind::trickle : Kind::silent;
  for (std::size_t i = 0; i < stream_count; ++i) {
    peers.emplace_back().kind = Kind::stream;
    peers.back().index = i;
    open(peers.size() - 1);
  }

  std::vector<double> gaps;
  std::vector<double> first_event;
  std::vector<double> trickle_lifetimes;
  std::size_t streams_done = 0;
  std::size_t streams_failed = 0;  // refused, or ended with an error event instead of "done"
  // Set by the checker when its time is up. The checker's other results are read only after the
  // join, which orders them after its writes.
  std::atomic<bool> stop{false};

  // The signed-in check, one request at a time on a keep-alive connection, timed from the side.
  std::vector<double> me_latency;
  int me_failed = 0;
  std::string rss;
  std::string threads;
  // The checker waits 6 s, past the 5 s over which idle connections open, samples memory and
  // threads once, then polls for SECONDS, so the whole run lasts about SECONDS + 6 s.
  std::thread checker([&] {
    std::this_thread::sleep_for(std::chrono::seconds(6));  // let everything open
    corvane::test_http::Client client(port, {.timeout = std::chrono::seconds(15), .keep_alive = true});
    rss = service_status(pid, "VmRSS");
    threads = service_status(pid, "Threads");
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < end) {
      const auto start = Clock::now();
      auto answer = client.send("GET", "/api/me", auth);
      if (answer && answer->status == 200) me_latency.push_back(ms_since(start));
      else ++me_failed;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    stop = true;
  });

  const std::string stream_head_start = "POST /api/visits/";
  epoll_event events[512];
  while (!stop) {
    // The 10 ms timeout keeps idle opening and trickle lines on schedule when no socket has
    // events.
    const int count = epoll_wait(epoll, events, 512, 10);
    const auto now = Clock::now();
    // Slot k opens once 5000 ms * k / IDLE has elapsed; with IDLE = 100, slot 0 opens at once,
    // slot 1 at 50 ms and slot 99 at 4950 ms.
    for (; idle_opened < idle_count && now - started >= std::chrono::milliseconds(5000) * idle_opened / idle_count;
         ++idle_opened) {
      open(idle_opened);
    }
    for (int i = 0; i < count; ++i) {
      const std::size_t slot = events[i].data.u64;
      Peer& peer = peers[slot];
      std::uint32_t next = EPOLLIN;
      if (events[i].events & EPOLLOUT) {
        if (peer.kind == Kind::stream) {
          const std::string request =
              stream_head_start + std::to_string(visits[peer.index]) +
              "/generate HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + token +
              "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
              body;
          send(peer.fd, request.data(), request.size(), MSG_NOSIGNAL);
        } else if (peer.kind == Kind::trickle) {
          // 22 is the length of the request line with its CRLF; no blank line follows, so the head
          // stays open.
          send(peer.fd, "GET /api/me HTTP/1.1\r\n", 22, MSG_NOSIGNAL);
        }
      }
      if (events[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR)) {
        char buffer[16384];
        const ssize_t n = recv(peer.fd, buffer, sizeof buffer, 0);
        // The peer closed or the read failed; the slot reconnects whatever its kind.
        if (n <= 0) {
          if (peer.kind == Kind::trickle) trickle_lifetimes.push_back(ms_since(peer.opened));
          if (peer.kind == Kind::stream) ++streams_done;
          open(slot);
          continue;
        }
        if (peer.kind == Kind::stream) {
          // Prepending the last 12 bytes of the previous read lets a marker split across two reads
          // be found.
          const std::string seen = peer.tail + std::string(buffer, static_cast<std::size_t>(n));
          int arrived = 0;
          // Only the draft's text: the closing event waits for the database, not for the pace.
          for (std::size_t at = 0; (at = seen.find("event: text", at)) != std::string::npos; at += 11) {
            // A match is new only if it ends past the old tail: with a 12-byte tail, a match at 3
            // ends at 14 and counts, while one at 0 ends at 11 and was counted last read.
            if (at + 11 > peer.tail.size()) ++arrived;
          }
          if (arrived > 0) {
            if (peer.events == 0) first_event.push_back(ms_since(peer.opened));
            else gaps.push_back(std::chrono::duration<double, std::milli>(now - peer.last_event).count());
            peer.events += arrived;
            peer.last_event = now;
          }
          // The tail is empty only on a connection's first read, so this checks the status line
          // once per connection.
          const bool refused = peer.tail.empty() && !seen.starts_with("HTTP/1.1 200");
          if (refused ||
              seen.find("event: error", peer.tail.size() > 11 ? peer.tail.size() - 11 : 0) != std::string::npos) {
            ++streams_failed;
          }
          peer.tail = seen.substr(seen.size() > 12 ? seen.size() - 12 : 0);
          // The zero-length chunk ends the chunked response; the slot reconnects and starts
          // another generation on the same visit.
          if (seen.find("\r\n0\r\n\r\n") != std::string::npos) {
            ++streams_done;
            open(slot);
            continue;
          }
        }
      }
      epoll_event watched{next | EPOLLONESHOT, {.u64 = slot}};
      epoll_ctl(epoll, EPOLL_CTL_MOD, peer.fd, &watched);
    }
    // Slots not yet opened have fd -1 and are skipped; the 10 ms loop bounds how late a line can
    // go out.
    for (Peer& peer : peers) {
      if (peer.kind != Kind::trickle || peer.fd < 0 || now < peer.next_line) continue;
      const std::string line = "X-Slow-" + std::to_string(peer.line++) + ": 1\r\n";
      send(peer.fd, line.data(), line.size(), MSG_NOSIGNAL);
      peer.next_line = now + std::chrono::seconds(3);
    }
  }
  checker.join();

  // One figure a line: what was measured, a tab, the figure.
  std::printf(
      "GET /api/me with %zu streams and %zu idle open\tp50 %.2f ms, p99 %.2f ms, max %.2f ms (%zu answered, %d "
      "failed)\n",
      stream_count, idle_count, percentile(me_latency, 50), percentile(me_latency, 99), percentile(me_latency, 100),
      me_latency.size(), me_failed);
  std::printf("stream text chunk gaps at a %.0f ms pace\tp50 %.1f ms, p99 %.1f ms, max %.1f ms (%zu gaps)\n", pace_ms,
              percentile(gaps, 50), percentile(gaps, 99), percentile(gaps, 100), gaps.size());
  std::printf("stream first chunk\tp50 %.1f ms, p99 %.1f ms (%zu streams finished, %zu of them with an error)\n",
              percentile(first_event, 50), percentile(first_event, 99), streams_done, streams_failed);
  std::printf("trickling connections closed by the service\t%zu, after p50 %.0f ms (max %.0f ms)\n",
              trickle_lifetimes.size(), percentile(trickle_lifetimes, 50), percentile(trickle_lifetimes, 100));
  // RSS and threads are from the single sample taken 6 s in, not at the end.
  std::printf("service with %zu connections open\tRSS %s, %s threads\n", stream_count + idle_count + 1,
              trim(rss).c_str(), trim(threads).c_str());
  return 0;
}
