#include "http_client.h"

#include <array>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <limits>

namespace corvane::test_http {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

// Beast's stream timeouts apply to asynchronous operations only: each step starts one and runs
// the context until it completes.
template <class Start>
beast::error_code run(asio::io_context& io, Start start) {
  beast::error_code result;
  // The completion handler ignores any byte count and keeps only the error code.
  start([&result](beast::error_code ec, auto&&...) { result = ec; });
  // run leaves the context stopped once it runs out of work; without restart each later run would
  // return at once, before the step had run.
  io.restart();
  io.run();
  return result;
}

struct Outcome {
  std::optional<Response> response;
  bool keep_alive = false;
  bool stale = false;  // the connection had been closed before the request reached the service
};

// The errors that mean the other side closed the connection.
bool closed_by_peer(const beast::error_code& ec) {
  return ec == http::error::end_of_stream || ec == asio::error::connection_reset || ec == asio::error::broken_pipe ||
         ec == asio::error::eof;
}

}  // namespace

struct Client::Connection {
  asio::io_context io;
  std::optional<ssl::context> tls_context;
  std::optional<beast::tcp_stream> plain;
  std::optional<beast::ssl_stream<beast::tcp_stream>> tls;
  beast::flat_buffer buffer;

  // A TLS stream's lowest layer is the same tcp_stream, so timeouts and socket options reach the
  // socket either way.
  beast::tcp_stream& lowest() { return plain ? *plain : beast::get_lowest_layer(*tls); }

  bool open(int port, const ClientOptions& options) {
    beast::error_code ec;
    if (options.tls_ca_file.empty()) {
      plain.emplace(io);
    } else {
      tls_context.emplace(ssl::context::tls_client);
      // A CA file that cannot be loaded fails the open before any connection is tried.
      tls_context->load_verify_file(options.tls_ca_file, ec);
      if (ec) return false;
      tls_context->set_verify_mode(ssl::verify_peer);
      tls.emplace(io, *tls_context);
      // The service's certificate must name the host 127.0.0.1.
      tls->set_verify_callback(ssl::host_name_verification("127.0.0.1"));
    }
    lowest().expires_after(options.timeout);
    const tcp::endpoint service(asio::ip::address_v4::loopback(), static_cast<unsigned short>(port));
    if (run(io, [&](auto done) { lowest().async_connect(service, done); })) return false;
    // Sends small test writes at once; a failure here does not fail the open.
    lowest().socket().set_option(tcp::no_delay(true), ec);
    if (!tls) return true;
    // The handshake gets a timeout of its own, not the rest of the connect's.
    lowest().expires_after(options.timeout);
    return !run(io, [&](auto done) { tls->async_handshake(ssl::stream_base::client, done); });
  }

  template <class Stream>
  Outcome exchange(Stream& stream, int port, const ClientOptions& options, const std::string& method,
                   const std::string& target, const Headers& headers, const std::optional<std::string>& body,
                   const std::function<bool(std::string_view)>& on_body) {
    http::request<http::string_body> message;
    message.method_string(method);
    message.target(wire_target(target));
    message.version(11);
    message.set(http::field::host, "127.0.0.1:" + std::to_string(port));
    // Fields go out in case-insensitive name order, repeats included.
    for (const auto& [name, value] : headers) message.insert(name, value);
    if (body) {
      message.body() = *body;
      // Content-Length is set only when there is a body.
      message.prepare_payload();
    }
    // With keep_alive off this asks for "Connection: close".
    message.keep_alive(options.keep_alive);
    lowest().expires_after(options.timeout);
    if (auto ec = run(io, [&](auto done) { http::async_write(stream, message, done); })) {
      // A failed write counts as stale only when the peer had closed the connection.
      return {std::nullopt, false, closed_by_peer(ec)};
    }

    http::response_parser<http::buffer_body> parser;
    // Lifts Beast's default body limit so large answers are read whole.
    parser.body_limit(std::numeric_limits<std::uint64_t>::max());
    // An answer to HEAD may announce a length without a body; skip stops the parser waiting for
    // one.
    if (method == "HEAD") parser.skip(true);
    lowest().expires_after(options.timeout);
    if (auto ec = run(io, [&](auto done) { http::async_read_header(stream, buffer, parser, done); })) {
      // Stale only when not one byte of the answer came, so an answer cut midway is never sent
      // again.
      return {std::nullopt, false, closed_by_peer(ec) && buffer.size() == 0};
    }
    Response response;
    response.status = parser.get().result_int();
    for (const auto& field : parser.get()) response.headers.emplace(field.name_string(), field.value());

    std::array<char, 16 * 1024> piece;
    while (!parser.is_done()) {
      // Each pass lends the parser the 16 KiB piece; need_buffer below only means the piece is
      // full.
      parser.get().body().data = piece.data();
      parser.get().body().size = piece.size();
      lowest().expires_after(options.timeout);
      auto ec = run(io, [&](auto done) { http::async_read_some(stream, buffer, parser, done); });
      // Any other error, a timeout included, gives an empty Outcome that is not stale, so send
      // does not retry.
      if (ec && ec != http::error::need_buffer) return {};
      // The bytes written are the piece minus what is left: a read of 1000 bytes leaves 15384, so
      // data holds 1000.
      const std::string_view data(piece.data(), piece.size() - parser.get().body().size);
      if (!on_body) response.body += data;
      else if (!data.empty() && !on_body(data)) return {};
    }
    // keep_alive is what the service's answer asked for.
    return {std::move(response), parser.get().keep_alive()};
  }
};

Client::Client(int port, ClientOptions options) : port_(port), options_(std::move(options)) {}

Client::~Client() = default;

std::optional<Response> Client::send(const std::string& method, const std::string& target, const Headers& headers,
                                     const std::optional<std::string>& body,
                                     const std::function<bool(std::string_view)>& on_body) {
  // A kept connection the service has closed meanwhile gets one retry on a new connection.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const bool reused = connection_ != nullptr;
    if (!connection_) {
      connection_ = std::make_unique<Connection>();
      // A connection that cannot be opened is never retried.
      if (!connection_->open(port_, options_)) {
        connection_.reset();
        return std::nullopt;
      }
    }
    auto outcome =
        connection_->tls
            ? connection_->exchange(*connection_->tls, port_, options_, method, target, headers, body, on_body)
            : connection_->exchange(*connection_->plain, port_, options_, method, target, headers, body, on_body);
    // The connection is dropped on any failure, or when either side does not keep it.
    if (!outcome.response || !options_.keep_alive || !outcome.keep_alive) connection_.reset();
    // Retries only when a reused connection turned out closed before the service saw the request;
    // the second pass opens a new connection, so a second failure returns here.
    if (outcome.response || !(reused && outcome.stale)) return std::move(outcome.response);
  }
  return std::nullopt;
}

}  // namespace corvane::test_http
