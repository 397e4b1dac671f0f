#pragma once
// The listening socket, the TLS context the server serves with, and the descriptors it may open.
#include <openssl/ssl.h>

#include <cstddef>
#include <memory>
#include <string>

namespace corvane::http {

struct TlsContextFree {
  void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
};
using TlsContext = std::unique_ptr<SSL_CTX, TlsContextFree>;

// Null when the certificate chain or the key cannot be loaded.
TlsContext load_tls(const std::string& certificate_chain, const std::string& private_key);

struct Listener {
  int socket = -1;      // -1 on failure
  std::string failure;  // then the system's reason, as in "Address already in use"
};

// A non-blocking socket listening on host:port (port 0: any free port, set on return) with room
// for `backlog` connections not yet accepted.
Listener open_listener(const std::string& host, int& port, int backlog);

// Raises the soft limit on open descriptors to the hard limit; returns the limit now in force.
std::size_t raise_descriptor_limit();

}  // namespace corvane::http
