#pragma once
// A blocking HTTP/1.1 client for tests and benchmarks, to a port on 127.0.0.1, plain or TLS.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "headers.h"

namespace corvane::test_http {

struct Response {
  int status = 0;
  Headers headers;
  std::string body;  // empty when the body went to an on_body callback
};

struct ClientOptions {
  std::chrono::seconds timeout{30};  // for connecting, and for each write and read
  // Off: every request says "Connection: close" and has a connection of its own. On: one
  // connection serves request after request, and a new one replaces it when the service closed it.
  bool keep_alive = false;
  std::string tls_ca_file = {};  // set: TLS, trusting only this certificate, for the host 127.0.0.1
};

class Client {
 public:
  explicit Client(int port, ClientOptions options = {});
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Sends a request and reads its answer. With on_body, each piece of the body goes there as it
  // arrives, and returning false closes the connection. nullopt when no whole answer came: no
  // connection, a closed or silent one, a malformed answer, or on_body stopped it.
  std::optional<Response> send(const std::string& method, const std::string& target, const Headers& headers = {},
                               const std::optional<std::string>& body = std::nullopt,
                               const std::function<bool(std::string_view)>& on_body = {});

 private:
  struct Connection;
  int port_;
  ClientOptions options_;
  std::unique_ptr<Connection> connection_;
};

}  // namespace corvane::test_http
