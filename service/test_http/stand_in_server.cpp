/*
 * A listening thread accepts loopback connections, and each one gets a thread that may do a TLS
 * handshake, reads one request and calls the handler with a Reply. The Reply writes raw bytes
 * straight to the socket. Open descriptors are tracked under a mutex for teardown, which runs in a
 * fixed order: shut the listener down, join the acceptor, shut down live sockets, then join the
 * connection threads.
 */
#include "stand_in_server.h"

#include <sys/socket.h>

#include <algorithm>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <sstream>
#include <stdexcept>

namespace corvane::test_http {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

template <class Stream>
void serve(Stream& stream, const StandInServer::Handler& handler) {
  beast::flat_buffer buffer;
  http::request<http::string_body> message;
  beast::error_code ec;
  // A request that fails to arrive or to parse gets no reply; the connection thread then closes
  // the socket.
  http::read(stream, buffer, message, ec);
  if (ec) return;
  Request request{std::string(message.method_string()), std::string(message.target()), {}, std::move(message.body())};
  for (const auto& field : message) request.headers.emplace(field.name_string(), field.value());
  // Each write blocks until its bytes are sent and gives false once the client is gone or the
  // destructor has shut the socket down.
  Reply reply([&stream](std::string_view bytes) {
    beast::error_code write_error;
    asio::write(stream, asio::buffer(bytes.data(), bytes.size()), write_error);
    return !write_error;
  });
  handler(request, reply);
}

}  // namespace

void Reply::whole(int status, std::string_view content_type, std::string_view body) {
  http::response<http::string_body> message{static_cast<http::status>(status), 11};
  message.set(http::field::content_type, content_type);
  message.keep_alive(false);
  message.body() = std::string(body);
  message.prepare_payload();
  std::ostringstream out;
  out << message;
  // Head and body go out in one write; its result is dropped, as whole returns nothing.
  send_(out.str());
}

bool Reply::start(int status, std::string_view content_type) {
  http::response<http::empty_body> message{static_cast<http::status>(status), 11};
  message.set(http::field::content_type, content_type);
  message.keep_alive(false);
  message.chunked(true);
  std::ostringstream out;
  // Only the head, which carries Transfer-Encoding: chunked; the body follows through chunk and
  // end.
  out << message.base();
  return send_(out.str());
}

bool Reply::chunk(std::string_view data) {
  // Empty data sends nothing, since a zero-length chunk is the last-chunk marker and would end the
  // body early.
  return data.empty() || send_(beast::buffers_to_string(http::make_chunk(asio::buffer(data.data(), data.size()))));
}

bool Reply::end() { return send_(beast::buffers_to_string(http::make_chunk_last())); }

struct StandInServer::Listener {
  asio::io_context io;
  // Port 0 makes the system pick a free port.
  tcp::acceptor acceptor{io, tcp::endpoint(asio::ip::address_v4::loopback(), 0)};
};

StandInServer::StandInServer(Handler handler, std::unique_ptr<ssl::context> tls)
    : handler_(std::move(handler)), tls_(std::move(tls)), listener_(std::make_unique<Listener>()) {
  // The port is known before the accepting thread starts, so port() is ready when the constructor
  // returns.
  port_ = listener_->acceptor.local_endpoint().port();
  acceptor_ = std::thread([this] { accept_loop(); });
}

StandInServer::~StandInServer() {
  // A blocked accept returns once its socket is shut down.
  ::shutdown(listener_->acceptor.native_handle(), SHUT_RDWR);
  acceptor_.join();
  {
    std::lock_guard lock(mutex_);
    for (const int socket : open_sockets_) ::shutdown(socket, SHUT_RDWR);
  }
  // With the acceptor joined, connections_ can no longer grow, so it is walked without the lock.
  for (auto& connection : connections_) connection.join();
}

void StandInServer::accept_loop() {
  for (;;) {
    beast::error_code ec;
    tcp::socket socket(listener_->io);
    listener_->acceptor.accept(socket, ec);
    if (ec) return;
    const int fd = socket.native_handle();
    std::lock_guard lock(mutex_);
    // The descriptor is recorded before its thread starts, under the lock the destructor takes to
    // shut sockets down.
    open_sockets_.push_back(fd);
    connections_.emplace_back([this, fd, socket = std::move(socket)]() mutable {
      if (tls_) {
        ssl::stream<tcp::socket&> stream(socket, *tls_);
        beast::error_code ec;
        // A failed handshake skips serving, and the socket is closed below.
        stream.handshake(ssl::stream_base::server, ec);
        if (!ec) serve(stream, handler_);
      } else {
        serve(socket, handler_);
      }
      std::lock_guard lock(mutex_);
      // The descriptor is removed and closed under one lock, so the destructor never shuts down a
      // number that was closed and perhaps reused.
      std::erase(open_sockets_, fd);
      socket.close();
    });
  }
}

}  // namespace corvane::test_http
