/*
 * Adapts a ClientConnection to the HTTP library's stream interface for one request. read first
 * hands out the connection's pending bytes, counted by taken_. Only when those are used up does it
 * refill pending from the socket, waiting until the earliest of three times: the read timeout, the
 * body deadline fixed at construction, and, while the head is still open, the connection's head
 * deadline. note_head watches the handed-out bytes for the blank line that ends the head. The
 * destructor drops only the handed-out prefix, so pipelined bytes stay for the next request.
 */
#include "http/connection_stream.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace corvane::service {
namespace {

using Address = int (*)(int, sockaddr*, socklen_t*);

void address_of(int fd, Address get, std::string& ip, int& port) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  // On failure ip and port keep whatever the caller passed in.
  if (get(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return;
  char host[NI_MAXHOST];
  char service[NI_MAXSERV];
  if (getnameinfo(reinterpret_cast<sockaddr*>(&address), length, host, sizeof host, service, sizeof service,
                  NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
    return;
  }
  ip = host;
  port = std::atoi(service);
}

}  // namespace

ConnectionStream::ConnectionStream(ClientConnection& connection, bool head_complete,
                                   std::chrono::milliseconds read_timeout, std::chrono::milliseconds write_timeout,
                                   std::chrono::milliseconds body_deadline)
    : connection_(connection),
      head_open_(!head_complete),
      read_timeout_(read_timeout),
      write_timeout_(write_timeout),
      read_until_(std::chrono::steady_clock::now() + body_deadline) {}

ConnectionStream::~ConnectionStream() { connection_.pending.erase(0, taken_); }

bool ConnectionStream::wait(Io io, SteadyTime until) const {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
  // The time left is truncated to whole milliseconds, so under 1 ms counts as expired; a poll
  // timeout or error also gives false.
  if (left.count() <= 0) return false;
  pollfd ready{connection_.fd, static_cast<short>(io == Io::again_write ? POLLOUT : POLLIN), 0};
  int result;
  do {
    result = poll(&ready, 1, static_cast<int>(left.count()));
  } while (result < 0 && errno == EINTR);
  return result > 0;
}

bool ConnectionStream::is_readable() const {
  // Bytes not yet handed out, or held in the TLS session, count as readable at once.
  if (taken_ < connection_.pending.size() || has_buffered(connection_)) return true;
  return wait(Io::again_read, std::chrono::steady_clock::now() + read_timeout_);
}

bool ConnectionStream::is_writable() const {
  return wait(Io::again_write, std::chrono::steady_clock::now() + write_timeout_);
}

void ConnectionStream::note_head(const char* data, std::size_t size) {
  static constexpr char end[] = "\r\n\r\n";
  for (std::size_t i = 0; i < size && head_open_; ++i) {
    // On a mismatch the match restarts at 1 if the byte is '\r', else at 0. After "\r\n\r", a
    // second '\r' moves head_tail_ from 3 to 1, so "\r\n\r\r\n\r\n" still ends the head.
    head_tail_ = data[i] == end[head_tail_] ? head_tail_ + 1 : (data[i] == '\r' ? 1 : 0);
    if (head_tail_ == 4) head_open_ = false;
  }
}

ssize_t ConnectionStream::read(char* ptr, size_t size) {
  // The socket is read only once every pending byte is handed out; pending is then emptied so it
  // does not grow across the body.
  if (taken_ == connection_.pending.size()) {
    connection_.pending.clear();
    taken_ = 0;
    const auto now = std::chrono::steady_clock::now();
    auto until = std::min(now + read_timeout_, read_until_);
    if (head_open_) until = std::min(until, connection_.deadline);
    for (;;) {
      const Io io = read_some(connection_, std::max<std::size_t>(size, 4096));
      if (io == Io::done) break;
      if (io == Io::closed) return 0;
      // Returns -1 once the earliest deadline passes; 0 means the peer closed.
      if (!wait(io, until)) return -1;
    }
  }
  const std::size_t count = std::min(size, connection_.pending.size() - taken_);
  std::memcpy(ptr, connection_.pending.data() + taken_, count);
  taken_ += count;
  if (head_open_) note_head(ptr, count);
  return static_cast<ssize_t>(count);
}

ssize_t ConnectionStream::write(const char* ptr, size_t size) {
  // One deadline covers the whole write, so a slow reader cannot stretch it chunk by chunk;
  // partial writes advance sent until all of size is out.
  const auto until = std::chrono::steady_clock::now() + write_timeout_;
  std::size_t sent = 0;
  while (sent < size) {
    std::size_t written = 0;
    const Io io = write_some(connection_, ptr + sent, size - sent, written);
    if (io == Io::closed) return -1;
    if (io == Io::done) {
      sent += written;
    } else if (!wait(io, until)) {
      return -1;
    }
  }
  return static_cast<ssize_t>(size);
}

void ConnectionStream::get_remote_ip_and_port(std::string& ip, int& port) const {
  address_of(connection_.fd, getpeername, ip, port);
}

void ConnectionStream::get_local_ip_and_port(std::string& ip, int& port) const {
  address_of(connection_.fd, getsockname, ip, port);
}

socket_t ConnectionStream::socket() const { return connection_.fd; }

}  // namespace corvane::service
