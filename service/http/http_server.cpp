#include "http/http_server.h"

#include <malloc.h>
#include <sys/socket.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <csignal>
#include <iostream>
#include <optional>

#include "http/connection_table.h"
#include "http/listener.h"
#include "http/session.h"
#include "http/work_pool.h"

namespace corvane::http {
namespace {

namespace net = boost::asio;
using tcp = net::ip::tcp;

// Requests waiting for a handler thread, and streams waiting for a drafter; beyond these the
// service answers 503 rather than hold more.
constexpr std::size_t handler_queue = 4096;
constexpr std::size_t drafting_queue = 16384;
// Descriptors kept for the database, the model client and the logs.
constexpr std::size_t reserved_descriptors = 128;

std::size_t connection_cap(const api::Settings& settings, std::size_t descriptors) {
  if (settings.max_connections > 0) return settings.max_connections;
  const std::size_t reserve = reserved_descriptors + settings.db_connections;
  return descriptors > 2 * reserve ? descriptors - reserve : descriptors / 2;
}

std::string url_host(const std::string& host) { return host.find(':') != std::string::npos ? "[" + host + "]" : host; }

tcp protocol_of(int listener) {
  sockaddr_storage bound{};
  socklen_t length = sizeof bound;
  getsockname(listener, reinterpret_cast<sockaddr*>(&bound), &length);
  return bound.ss_family == AF_INET6 ? tcp::v6() : tcp::v4();
}

// Accepts for as long as the server runs. Past the cap, the longest-idle connection makes room;
// with none idle, the new one is closed.
class Acceptor {
 public:
  Acceptor(ServerContext& server, tcp::acceptor& acceptor) : server_(server), acceptor_(acceptor), retry_(server.io) {}

  void accept() {
    acceptor_.async_accept([this](const boost::system::error_code& ec, tcp::socket socket) {
      if (server_.stopping) return;
      if (ec) {
        // Out of descriptors: an idle connection gives way, and accepting resumes shortly.
        server_.table.make_room();
        retry_.expires_after(std::chrono::milliseconds(50));
        retry_.async_wait([this](const boost::system::error_code& waited) {
          if (!waited && !server_.stopping) accept();
        });
        return;
      }
      if (server_.table.make_room()) {
        start_session(server_, std::move(socket));
      } else {
        boost::system::error_code ignored;
        socket.close(ignored);
      }
      accept();
    });
  }

 private:
  ServerContext& server_;
  tcp::acceptor& acceptor_;
  net::steady_timer retry_;
};

// Once a surge of connections has passed, the memory of their buffers goes back to the system;
// otherwise the heap is kept for the next requests (see the trim threshold the serve command sets).
class SurgeTrim {
 public:
  SurgeTrim(net::io_context& io, ConnectionTable& table) : table_(table), timer_(io) {}

  void watch() {
    timer_.expires_after(std::chrono::seconds(5));
    timer_.async_wait([this](const boost::system::error_code& ec) {
      if (ec) return;
      if (table_.take_peak() >= 2 * table_.size() + surge) malloc_trim(0);
      watch();
    });
  }
  void stop() { timer_.cancel(); }

 private:
  static constexpr std::size_t surge = 256;
  ConnectionTable& table_;
  net::steady_timer timer_;
};

}  // namespace

int serve_http(api::Service& service, const ListenOptions& options) {
  const bool tls = !options.tls_cert.empty();
  std::optional<net::ssl::context> tls_context;
  if (tls) {
    TlsContext loaded = load_tls(options.tls_cert, options.tls_key);
    if (!loaded) {
      std::cerr << "cannot load the TLS certificate or key (" << options.tls_cert << ", " << options.tls_key << ")"
                << std::endl;
      return 1;
    }
    tls_context.emplace(loaded.release());
  }

  const std::size_t cap = connection_cap(service.settings, raise_descriptor_limit());
  int port = options.port;
  const Listener opened = open_listener(options.host, port, static_cast<int>(std::min<std::size_t>(cap, 65535)));
  if (opened.socket < 0) {
    std::cerr << "cannot listen on " << url_host(options.host) << ":" << options.port << ": " << opened.failure
              << std::endl;
    return 1;
  }
  const int listener = opened.socket;

  net::io_context io{1};
  tcp::acceptor acceptor(io);
  boost::system::error_code assigned;
  acceptor.assign(protocol_of(listener), listener, assigned);
  if (assigned) {
    std::cerr << "cannot listen on " << url_host(options.host) << ":" << port << std::endl;
    return 1;
  }
  ConnectionTable table(cap);
  WorkPool handlers(service.settings.db_connections, handler_queue);
  WorkPool drafting(service.settings.draft_threads, drafting_queue);
  ServerContext server{service, options, io, handlers, drafting, table, tls ? &*tls_context : nullptr};

  SurgeTrim trim(io, table);
  trim.watch();
  // A stop lets the answers under way finish, so open transactions end and the database closes
  // cleanly; streams are told their client has gone.
  net::signal_set signals(io, SIGINT, SIGTERM);
  signals.async_wait([&](const boost::system::error_code& ec, int) {
    if (ec) return;
    server.stopping = true;
    boost::system::error_code ignored;
    acceptor.close(ignored);
    trim.stop();
    table.stop_all();
  });
  Acceptor accepting(server, acceptor);
  accepting.accept();

  std::cout << "listening on " << (tls ? "https://" : "http://") << url_host(options.host) << ":" << port << std::endl;
  try {
    io.run();
  } catch (const std::exception& error) {
    std::cerr << error.what() << std::endl;
    return 1;
  }
  return 0;
}

}  // namespace corvane::http
