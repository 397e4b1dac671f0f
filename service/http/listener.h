#pragma once
// The listening socket and the TLS context the front serves with.
#include <openssl/ssl.h>

#include <memory>
#include <string>

namespace corvane::service {

struct TlsContextFree {
  void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
};
using TlsContext = std::unique_ptr<SSL_CTX, TlsContextFree>;

// Null when the certificate chain or the key cannot be loaded.
TlsContext load_tls(const std::string& certificate_chain, const std::string& private_key);

// A non-blocking socket listening on host:port (port 0: any free port, set on return); -1 on failure.
int open_listener(const std::string& host, int& port);

}  // namespace corvane::service
