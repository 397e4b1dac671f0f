/*
 * Runs the accepting side of the service on one thread. An epoll loop accepts non-blocking
 * connections, completes any TLS handshake and reads each request head, then passes the connection
 * to a worker pool that calls answer_. A connection waiting for its head lives in waiting_, keyed
 * by a serial that is also its epoll key, and its head deadline sits in deadlines_. Workers give
 * kept connections back through returned_ and the eventfd, and the loop watches them again under a
 * fresh serial. stop sets stopping_ and wakes the loop the same way.
 */
#include "http/front.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iostream>
#include <stdexcept>

namespace corvane::service {
namespace {

// Keys 0 and 1 tag the listener and the eventfd in epoll; every other key is a connection serial.
constexpr std::uint64_t listener_key = 0;
constexpr std::uint64_t wake_key = 1;
// Longer heads go to a worker unfinished; the head deadline still bounds them there.
constexpr std::size_t head_buffer_bytes = 16 * 1024;

// Leaves descriptors for the database, the model client and the log.
std::size_t connection_limit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 10000;
  // A soft limit of 1024 gives 896 connections; one of 200 gives 100.
  return limit.rlim_cur > 256 ? std::min<std::size_t>(limit.rlim_cur - 128, 10000) : limit.rlim_cur / 2;
}

bool head_complete(const std::string& pending) { return pending.find("\r\n\r\n") != std::string::npos; }

}  // namespace

Front::Front(const FrontOptions& options, Answer answer)
    : options_(options),
      answer_(std::move(answer)),
      epoll_(epoll_create1(EPOLL_CLOEXEC)),
      wake_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)),
      max_connections_(connection_limit()),
      workers_(options.max_workers) {
  if (epoll_ < 0 || wake_ < 0) throw std::runtime_error("cannot watch connections");
  epoll_event listener{EPOLLIN, {.u64 = listener_key}};
  epoll_event wake{EPOLLIN, {.u64 = wake_key}};
  if (epoll_ctl(epoll_, EPOLL_CTL_ADD, options_.listen_fd, &listener) != 0 ||
      epoll_ctl(epoll_, EPOLL_CTL_ADD, wake_, &wake) != 0) {
    throw std::runtime_error("cannot watch the listening socket");
  }
}

Front::~Front() {
  waiting_.clear();
  close(epoll_);
  close(wake_);
}

void Front::stop() {
  {
    std::lock_guard lock(returned_mutex_);
    stopping_ = true;
  }
  const std::uint64_t one = 1;
  // Wakes epoll_wait so the loop sees stopping_ without waiting for traffic or a deadline.
  [[maybe_unused]] const auto ignored = write(wake_, &one, sizeof one);
}

void Front::run() {
  epoll_event events[256];
  while (!stopping_) {
    int timeout = -1;
    if (!deadlines_.empty()) {
      // deadlines_ stays sorted because every entry is the current time plus the same head
      // timeout, appended in time order, so the front entry expires next.
      const auto left = deadlines_.front().first - std::chrono::steady_clock::now();
      timeout = static_cast<int>(std::max<long long>(
          0, std::chrono::ceil<std::chrono::milliseconds>(left).count()));
    }
    const int count = epoll_wait(epoll_, events, 256, timeout);
    if (count < 0 && errno != EINTR) throw std::runtime_error("cannot watch connections");
    for (int i = 0; i < count; ++i) {
      const std::uint64_t key = events[i].data.u64;
      if (key == listener_key) {
        accept_all();
      } else if (key == wake_key) {
        std::uint64_t wakes = 0;
        [[maybe_unused]] const auto ignored = read(wake_, &wakes, sizeof wakes);
        take_back_returned();
      } else if (const auto found = waiting_.find(key); found != waiting_.end()) {
        progress(found->second);
      }
    }
    close_overdue();
  }
}

void Front::accept_all() {
  for (;;) {
    // Drains the backlog until accept fails, normally with EAGAIN on the non-blocking listener.
    const int fd = accept4(options_.listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    // Past the cap a connection is accepted and closed at once, so it does not sit in the backlog.
    if (waiting_.size() + busy_ >= max_connections_) {
      close(fd);
      continue;
    }
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    SSL* tls = nullptr;
    if (options_.tls) {
      tls = SSL_new(options_.tls);
      if (!tls || SSL_set_fd(tls, fd) != 1) {
        SSL_free(tls);
        close(fd);
        continue;
      }
    }
    auto connection = std::make_shared<ClientConnection>(fd, tls);
    connection->serial = next_serial_++;
    connection->deadline = std::chrono::steady_clock::now() + options_.head_timeout;
    waiting_.emplace(connection->serial, connection);
    deadlines_.emplace_back(connection->deadline, connection->serial);
    epoll_event watched{EPOLLIN, {.u64 = connection->serial}};
    epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &watched);
  }
}

void Front::watch(const Shared& connection, std::uint32_t events) {
  epoll_event watched{events, {.u64 = connection->serial}};
  epoll_ctl(epoll_, EPOLL_CTL_MOD, connection->fd, &watched);
}

void Front::progress(Shared connection) {
  // The handshake comes first, then at most 16 KiB of head is read; a full buffer with no blank
  // line goes to a worker marked incomplete.
  Io io = handshake(*connection);
  while (io == Io::done) {
    if (head_complete(connection->pending)) return hand_over(connection, true);
    if (connection->pending.size() >= head_buffer_bytes) return hand_over(connection, false);
    io = read_some(*connection, head_buffer_bytes - connection->pending.size());
  }
  if (io == Io::closed) return drop(connection->serial);
  // TLS may need the socket writable even while reading, so whichever direction is wanted gets
  // watched.
  watch(connection, io == Io::again_write ? EPOLLOUT : EPOLLIN);
}

void Front::hand_over(Shared connection, bool complete) {
  // Removing it from epoll and waiting_ leaves the worker as its only user; its deadlines_ entry
  // stays behind, and drop later ignores it.
  epoll_ctl(epoll_, EPOLL_CTL_DEL, connection->fd, nullptr);
  waiting_.erase(connection->serial);
  ++busy_;
  // With requests_per_connection at 100, the request answered when requests is 99 is marked last.
  const bool last = connection->requests + 1 >= options_.requests_per_connection;
  workers_.run([this, connection, complete, last] {
    bool keep = false;
    try {
      keep = answer_(*connection, complete, last || stopping_);
    } catch (const std::exception& error) {
      std::cerr << std::string("request failed: ") + error.what() + '\n';
    }
    ++connection->requests;
    give_back(connection, keep);
  });
}

void Front::give_back(Shared connection, bool keep) {
  {
    std::lock_guard lock(returned_mutex_);
    // Checking stopping_ under the same lock that stop takes means no connection is queued once
    // stop has set it.
    if (keep && !stopping_) {
      returned_.push_back(std::move(connection));
      const std::uint64_t one = 1;
      [[maybe_unused]] const auto ignored = ::write(wake_, &one, sizeof one);
    }
  }
  connection.reset();  // closes it unless it went back
  --busy_;
}

void Front::take_back_returned() {
  std::vector<Shared> returned;
  {
    std::lock_guard lock(returned_mutex_);
    returned.swap(returned_);
  }
  const auto deadline = std::chrono::steady_clock::now() + options_.head_timeout;
  for (auto& connection : returned) {
    connection->deadline = deadline;
    // A fresh serial keeps the old deadline entry and any stale epoll key from matching it, and
    // the head timeout starts over.
    connection->serial = next_serial_++;
    waiting_.emplace(connection->serial, connection);
    deadlines_.emplace_back(deadline, connection->serial);
    epoll_event watched{EPOLLIN, {.u64 = connection->serial}};
    epoll_ctl(epoll_, EPOLL_CTL_ADD, connection->fd, &watched);
    // Pipelined bytes, or bytes held inside the TLS session, raise no event.
    if (!connection->pending.empty() || has_buffered(*connection)) progress(connection);
  }
}

// A client that has not sent a whole head by now is slow on purpose or broken; it gets no
// answer, which would cost a worker and a row in the access log each time.
void Front::close_overdue() {
  const auto now = std::chrono::steady_clock::now();
  while (!deadlines_.empty() && deadlines_.front().first <= now) {
    drop(deadlines_.front().second);
    deadlines_.pop_front();
  }
}

void Front::drop(std::uint64_t serial) {
  const auto found = waiting_.find(serial);
  if (found == waiting_.end()) return;
  // Erasing the entry releases the front's ownership; the destructor closes the socket once no
  // other owner holds it.
  epoll_ctl(epoll_, EPOLL_CTL_DEL, found->second->fd, nullptr);
  waiting_.erase(found);
}

}  // namespace corvane::service
