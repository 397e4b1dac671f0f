#pragma once
// One client connection from its first byte to its close: the request head gathered within
// its deadline into a bounded buffer and checked, the body read within its limits, the route
// run on a handler thread, the answer or event stream written, then the next request. It
// holds a socket and its buffers, never a thread.
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ssl/context.hpp>

#include "api/api.h"
#include "http/connection_table.h"
#include "http/http_server.h"
#include "http/work_pool.h"

namespace corvane::http {

struct ServerContext {
  api::Service& service;
  const ListenOptions& options;
  boost::asio::io_context& io;
  WorkPool& handlers;  // database work
  WorkPool& drafting;  // event streams
  ConnectionTable& table;
  boost::asio::ssl::context* tls;  // null: plain HTTP
  bool stopping = false;
};

// Takes over an accepted socket; it lives as long as its connection.
void start_session(ServerContext& server, boost::asio::ip::tcp::socket socket);

}  // namespace corvane::http
