/*
 * Performs one blocking HTTP/1.1 request over a new TCP connection, wrapped in TLS when the URL is
 * https, and streams the response body to a callback. exchange builds the stream, connect resolves
 * and connects, and talk writes the request, reads the head and then reads the body in fixed
 * pieces. Every step goes through run, which drives the same private io_context until that one
 * asynchronous operation finishes. Each outcome is reported as an Exchange value rather than an
 * exception.
 */
#include "ai/http_transport.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <array>
#include <cstdint>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <limits>

namespace corvane::ai {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

// Size of the stack buffer each body read fills, so on_body never gets more than this in one call.
constexpr std::size_t read_piece = 16 * 1024;
// Endpoints behind proxies and CDNs may send heads well past Beast's default of 8 KiB.
constexpr std::uint32_t max_head = 64 * 1024;

// Beast's stream timeouts apply to asynchronous operations only, so each step is started
// asynchronously and the context is run until it completes: blocking for the caller, bounded
// by the stream's expiry.
template <class Start>
beast::error_code run(asio::io_context& io, Start start) {
  // The handler only records the error code; restart is needed because io.run returns once the
  // context runs out of work and would otherwise return at once on the next call.
  beast::error_code result;
  start([&result](beast::error_code ec, auto&&...) { result = ec; });
  io.restart();
  io.run();
  return result;
}

std::string host_field(const BaseUrl& url) {
  // A colon in the host means an IPv6 literal, which gets its brackets back; the port is left off
  // when it is the scheme default, e.g. https on 443 gives "api.example.com", on 8443
  // "api.example.com:8443".
  auto host = url.host.find(':') == std::string::npos ? url.host : "[" + url.host + "]";
  return url.port == (url.https ? 443 : 80) ? host : host + ":" + std::to_string(url.port);
}

bool is_address(const std::string& host) {
  beast::error_code ec;
  asio::ip::make_address(host, ec);
  return !ec;
}

Exchange failure_of(const beast::error_code& ec) {
  // Only the stream's expiry becomes timed_out; any other error, a reset or a parse error alike,
  // counts as broken.
  return ec == beast::error::timeout ? Exchange::timed_out : Exchange::broken;
}

bool verification_failed(SSL* ssl, const beast::error_code& ec) {
  // Either check marks the handshake failure as a trust problem; any other handshake error is
  // reported as unreachable by exchange.
  if (SSL_get_verify_result(ssl) != X509_V_OK) return true;
  return ec.category() == asio::error::get_ssl_category() &&
         ERR_GET_REASON(static_cast<unsigned long>(ec.value())) == SSL_R_CERTIFICATE_VERIFY_FAILED;
}

bool connect(asio::io_context& io, beast::tcp_stream& tcp, const BaseUrl& url, std::chrono::seconds timeout) {
  beast::error_code ec;
  tcp::resolver resolver(io);
  // Resolution is synchronous and not bounded by connect_timeout; the expiry set next covers only
  // the connect attempt over the resolved endpoints.
  auto endpoints = resolver.resolve(url.host, std::to_string(url.port), ec);
  if (ec) return false;
  tcp.expires_after(timeout);
  if (run(io, [&](auto done) { tcp.async_connect(endpoints, done); })) return false;
  // Disables Nagle's delay so small writes go out at once; a failure to set it is ignored.
  tcp.socket().set_option(tcp::no_delay(true), ec);
  return true;
}

template <class Stream>
Exchange talk(asio::io_context& io, Stream& stream, const BaseUrl& url, const OutgoingRequest& request,
              std::chrono::seconds idle_timeout, const std::function<void(int, std::string_view)>& on_head,
              const std::function<bool(std::string_view)>& on_body) {
  auto& tcp = beast::get_lowest_layer(stream);
  http::request<http::string_body> message{http::string_to_verb(request.method), request.target, 11};
  message.set(http::field::host, host_field(url));
  // Host is set before the caller's fields, so a Host entry in request.fields would replace it.
  for (const auto& [name, value] : request.fields) message.set(name, value);
  message.body() = request.body;
  // Sets Content-Length from the body.
  message.prepare_payload();
  // The expiry is reset before every write and read, so idle_timeout bounds each step, not the
  // whole exchange.
  tcp.expires_after(idle_timeout);
  if (auto ec = run(io, [&](auto done) { http::async_write(stream, message, done); })) return failure_of(ec);

  beast::flat_buffer buffer;
  // buffer_body lets the parser write body bytes straight into the caller's piece; the body limit
  // is lifted because a streamed answer has no known size, while the head stays capped at
  // max_head.
  http::response_parser<http::buffer_body> parser;
  parser.header_limit(max_head);
  parser.body_limit(std::numeric_limits<std::uint64_t>::max());
  tcp.expires_after(idle_timeout);
  if (auto ec = run(io, [&](auto done) { http::async_read_header(stream, buffer, parser, done); })) {
    return failure_of(ec);
  }
  // on_head runs once, before any body; the Content-Type value is empty when the field is absent.
  on_head(parser.get().result_int(), parser.get()[http::field::content_type]);

  std::array<char, read_piece> piece;
  while (!parser.is_done()) {
    // Each pass offers the whole piece; afterwards body().size is what was left unused, so 16384
    // offered and 15000 left means 1384 bytes arrived.
    parser.get().body().data = piece.data();
    parser.get().body().size = piece.size();
    tcp.expires_after(idle_timeout);
    auto ec = run(io, [&](auto done) { http::async_read_some(stream, buffer, parser, done); });
    // A TLS peer that ends a read-to-close body without a closing alert has still ended it.
    if (ec == ssl::error::stream_truncated && parser.need_eof()) parser.put_eof(ec);
    // need_buffer only says the piece is full, which is expected here; the bytes are handed on and
    // the loop continues.
    if (ec && ec != http::error::need_buffer) return failure_of(ec);
    auto size = piece.size() - parser.get().body().size;
    if (size > 0 && !on_body(std::string_view(piece.data(), size))) {
      // Closing the socket drops the connection at once instead of reading the rest of the answer.
      tcp.close();
      return Exchange::stopped;
    }
  }
  return Exchange::complete;
}

}  // namespace

Exchange exchange(const BaseUrl& url, const OutgoingRequest& request, std::chrono::seconds connect_timeout,
                  std::chrono::seconds idle_timeout, const std::function<void(int, std::string_view)>& on_head,
                  const std::function<bool(std::string_view)>& on_body) {
  asio::io_context io;
  if (!url.https) {
    beast::tcp_stream stream(io);
    if (!connect(io, stream, url, connect_timeout)) return Exchange::unreachable;
    return talk(io, stream, url, request, idle_timeout, on_head, on_body);
  }

  ssl::context tls(ssl::context::tls_client);
  beast::error_code ec;
  // Without the system's CA store no certificate could be verified, so this is reported as
  // insecure before any connection is made.
  tls.set_default_verify_paths(ec);
  if (ec) return Exchange::insecure;
  tls.set_verify_mode(ssl::verify_peer);
  beast::ssl_stream<beast::tcp_stream> stream(io, tls);
  // Server name indication is for names only; an address is checked as an address.
  if (!is_address(url.host) && !SSL_set_tlsext_host_name(stream.native_handle(), url.host.c_str())) {
    return Exchange::unreachable;
  }
  // Adds a check that the certificate matches url.host, so a certificate from a trusted CA but for
  // another name fails the handshake.
  stream.set_verify_callback(ssl::host_name_verification(url.host));
  if (!connect(io, beast::get_lowest_layer(stream), url, connect_timeout)) return Exchange::unreachable;
  // The handshake gets a fresh connect_timeout window, since the TCP connect may have used part of
  // the first.
  beast::get_lowest_layer(stream).expires_after(connect_timeout);
  ec = run(io, [&](auto done) { stream.async_handshake(ssl::stream_base::client, done); });
  if (ec) return verification_failed(stream.native_handle(), ec) ? Exchange::insecure : Exchange::unreachable;
  return talk(io, stream, url, request, idle_timeout, on_head, on_body);
}

}  // namespace corvane::ai
