#pragma once
// The front of the server: one thread that accepts connections, completes TLS handshakes and
// gathers each request head, so idle and slow clients cost a buffer, not a thread. A request
// whose head has arrived goes to a worker, and its connection comes back here afterwards to
// wait for the next one. A connection that has not sent a whole head within the head
// timeout (from its opening or from its previous answer) is closed.
#include <openssl/ssl.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "http/connection.h"
#include "http/worker_pool.h"

namespace corvane::service {

// Answers one request on a worker; true when the connection stays open for another. `last`:
// the answer must close the connection.
using Answer = std::function<bool(ClientConnection& connection, bool head_complete, bool last)>;

struct FrontOptions {
  int listen_fd = -1;
  SSL_CTX* tls = nullptr;  // null: plain HTTP
  std::chrono::milliseconds head_timeout{5000};
  std::size_t requests_per_connection = 1000;
  std::size_t max_workers = 1024;
};

class Front {
 public:
  Front(const FrontOptions& options, Answer answer);
  ~Front();
  Front(const Front&) = delete;
  Front& operator=(const Front&) = delete;

  void run();   // until stop()
  void stop();  // from any thread

 private:
  using Shared = std::shared_ptr<ClientConnection>;

  void accept_all();
  void progress(Shared connection);
  void watch(const Shared& connection, std::uint32_t events);
  void hand_over(Shared connection, bool head_complete);
  void give_back(Shared connection, bool keep);
  void take_back_returned();
  void close_overdue();
  void drop(std::uint64_t serial);

  FrontOptions options_;
  Answer answer_;
  int epoll_ = -1;
  int wake_ = -1;
  std::size_t max_connections_;
  std::uint64_t next_serial_ = 2;
  std::map<std::uint64_t, Shared> waiting_;
  std::deque<std::pair<SteadyTime, std::uint64_t>> deadlines_;  // in order: every timeout is the same
  std::atomic<std::size_t> busy_{0};
  std::atomic<bool> stopping_{false};
  std::mutex returned_mutex_;
  std::vector<Shared> returned_;
  WorkerPool workers_;  // last: its end waits for running answers, which give connections back
};

}  // namespace corvane::service
