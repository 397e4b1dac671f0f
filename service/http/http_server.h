#pragma once
// Serves the endpoints over HTTP or HTTPS until SIGINT or SIGTERM: one I/O thread holds every
// connection, and the routes' database work and the drafts run on pools of bounded size.
#include <string>
#include <vector>

#include "api/api.h"
#include "http/forwarded_client.h"

namespace corvane::http {

struct ListenOptions {
  std::string host = "127.0.0.1";
  int port = 8787;
  std::string tls_cert;  // both set: HTTPS
  std::string tls_key;
  std::vector<std::string> allowed_origins;   // empty: the default origins
  std::vector<AddressRange> trusted_proxies;  // peers whose X-Forwarded-For names the client
};

// Returns the process exit code. Prints "listening on URL" once the socket accepts connections.
int serve_http(api::Service& service, const ListenOptions& options);

}  // namespace corvane::http
