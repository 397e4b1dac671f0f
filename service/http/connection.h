#pragma once
// One client connection: its non-blocking socket, its TLS session when served over HTTPS, and
// the bytes read but not yet parsed. The front owns it while it waits for a request head, a
// worker while a request runs.
#include <openssl/ssl.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace corvane::service {

using SteadyTime = std::chrono::steady_clock::time_point;

enum class Io { done, again_read, again_write, closed };

struct ClientConnection {
  ClientConnection(int fd, SSL* tls) : fd(fd), tls(tls) {}
  ~ClientConnection();
  ClientConnection(const ClientConnection&) = delete;
  ClientConnection& operator=(const ClientConnection&) = delete;

  int fd;
  SSL* tls;                  // null: plain HTTP
  bool handshaken = false;   // TLS only
  std::string pending;       // read, not yet parsed
  std::size_t requests = 0;  // answered so far on this connection
  SteadyTime deadline;       // for the whole next request head
  std::uint64_t serial = 0;  // tells a reused descriptor from its earlier owner
};

// Completes the TLS handshake as far as the socket allows.
Io handshake(ClientConnection& connection);

// Appends what the socket has to `pending`, up to `limit` bytes; `done` when something was read.
Io read_some(ClientConnection& connection, std::size_t limit);

// Writes what the socket takes now; `written` is set on `done`.
Io write_some(ClientConnection& connection, const char* data, std::size_t size, std::size_t& written);

// True when bytes wait inside the TLS session, where polling the socket cannot see them.
bool has_buffered(const ClientConnection& connection);

}  // namespace corvane::service
