#pragma once
// A stand-in HTTP/1.1 server for tests, on 127.0.0.1 at a port picked at run time, plain or TLS.
// Each connection carries one request, read whole and handed to the handler on a thread of its
// own; the handler's reply goes straight to the socket, so it may stream, stall or cut it.
#include <boost/asio/ssl/context.hpp>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "headers.h"

namespace corvane::test_http {

struct Request {
  std::string method;
  std::string target;
  Headers headers;
  std::string body;
};

// The answer to one request; every answer closes its connection after it.
class Reply {
 public:
  explicit Reply(std::function<bool(std::string_view)> send) : send_(std::move(send)) {}
  // A whole answer with its Content-Length.
  void whole(int status, std::string_view content_type, std::string_view body);
  // A chunked answer: its head, then each chunk on its own. Each returns false once the client
  // has gone. Without end(), the client sees the connection cut.
  bool start(int status, std::string_view content_type);
  bool chunk(std::string_view data);
  bool end();

 private:
  std::function<bool(std::string_view)> send_;
};

class StandInServer {
 public:
  using Handler = std::function<void(const Request&, Reply&)>;
  // With tls, connections are TLS with that context's certificate and key.
  explicit StandInServer(Handler handler, std::unique_ptr<boost::asio::ssl::context> tls = nullptr);
  // Closes every connection still open, so a handler's writes fail, and waits for the handlers.
  ~StandInServer();
  StandInServer(const StandInServer&) = delete;
  StandInServer& operator=(const StandInServer&) = delete;

  int port() const { return port_; }

 private:
  struct Listener;
  void accept_loop();

  Handler handler_;
  std::unique_ptr<boost::asio::ssl::context> tls_;
  std::unique_ptr<Listener> listener_;
  int port_ = 0;
  std::mutex mutex_;
  std::vector<int> open_sockets_;
  std::vector<std::thread> connections_;
  std::thread acceptor_;
};

}  // namespace corvane::test_http
