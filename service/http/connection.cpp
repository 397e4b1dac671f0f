/*
 * Does the byte-level I/O of one client connection, over an OpenSSL session or a plain
 * non-blocking socket, and reports each step as an Io value so callers can wait on the socket for
 * reading or writing and then retry. The handshake, reads and writes share the connection's SSL
 * session, and read_some appends to pending while leaving parsing to others. The destructor ends
 * the session and closes the descriptor.
 */
#include "http/connection.h"

#include <openssl/err.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace corvane::service {
namespace {

// Only the two want-states can be retried; every other TLS error, including a clean close by the
// peer, becomes closed.
Io tls_result(SSL* tls, int result) {
  switch (SSL_get_error(tls, result)) {
    case SSL_ERROR_WANT_READ: return Io::again_read;
    case SSL_ERROR_WANT_WRITE: return Io::again_write;
    default: return Io::closed;
  }
}

}  // namespace

ClientConnection::~ClientConnection() {
  if (tls) {
    // A close alert is sent only after a completed handshake.
    if (handshaken) SSL_shutdown(tls);
    SSL_free(tls);
  }
  shutdown(fd, SHUT_RDWR);
  close(fd);
}

Io handshake(ClientConnection& connection) {
  if (!connection.tls || connection.handshaken) return Io::done;
  // Clears the thread's OpenSSL error queue so SSL_get_error reflects only the call that follows;
  // the reads and writes below do the same.
  ERR_clear_error();
  const int result = SSL_accept(connection.tls);
  if (result == 1) {
    connection.handshaken = true;
    return Io::done;
  }
  return tls_result(connection.tls, result);
}

Io read_some(ClientConnection& connection, std::size_t limit) {
  char buffer[4096];
  const std::size_t wanted = limit < sizeof buffer ? limit : sizeof buffer;
  // A limit of 0 returns done and leaves pending unchanged.
  if (wanted == 0) return Io::done;
  if (connection.tls) {
    ERR_clear_error();
    const int result = SSL_read(connection.tls, buffer, static_cast<int>(wanted));
    if (result <= 0) return tls_result(connection.tls, result);
    connection.pending.append(buffer, static_cast<std::size_t>(result));
    return Io::done;
  }
  for (;;) {
    const ssize_t result = recv(connection.fd, buffer, wanted, 0);
    if (result > 0) {
      connection.pending.append(buffer, static_cast<std::size_t>(result));
      return Io::done;
    }
    if (result < 0 && errno == EINTR) continue;
    if (result < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Io::again_read;
    // recv returning 0 means the peer closed its side; any other error also ends the connection.
    return Io::closed;
  }
}

Io write_some(ClientConnection& connection, const char* data, std::size_t size, std::size_t& written) {
  if (connection.tls) {
    ERR_clear_error();
    const int result = SSL_write(connection.tls, data, static_cast<int>(size));
    if (result <= 0) return tls_result(connection.tls, result);
    written = static_cast<std::size_t>(result);
    return Io::done;
  }
  for (;;) {
    // MSG_NOSIGNAL keeps a write to a reset peer from raising SIGPIPE; the call fails with an
    // error instead, which becomes closed.
    const ssize_t result = send(connection.fd, data, size, MSG_NOSIGNAL);
    if (result >= 0) {
      written = static_cast<std::size_t>(result);
      return Io::done;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return Io::again_write;
    return Io::closed;
  }
}

bool has_buffered(const ClientConnection& connection) {
  return connection.tls && SSL_pending(connection.tls) > 0;
}

}  // namespace corvane::service
