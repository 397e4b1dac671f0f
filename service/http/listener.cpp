/*
 * Prepares what serving needs from the system: an OpenSSL server context loaded from PEM files, a
 * non-blocking listening socket on the first resolved address that binds, and the open-descriptor
 * limit. Each function reports failure through its return value.
 */
#include "http/listener.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace corvane::http {

TlsContext load_tls(const std::string& certificate_chain, const std::string& private_key) {
  TlsContext context(SSL_CTX_new(TLS_server_method()));
  if (!context) return nullptr;
  SSL_CTX_set_options(context.get(), SSL_OP_NO_COMPRESSION | SSL_OP_NO_SESSION_RESUMPTION_ON_RENEGOTIATION);
  // Compression is off, and TLS 1.2 is the lowest version accepted.
  SSL_CTX_set_min_proto_version(context.get(), TLS1_2_VERSION);
  // The last check confirms that the key belongs to the certificate; any failing step returns null
  // and the context frees itself.
  if (SSL_CTX_use_certificate_chain_file(context.get(), certificate_chain.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(context.get(), private_key.c_str(), SSL_FILETYPE_PEM) != 1 ||
      SSL_CTX_check_private_key(context.get()) != 1) {
    return nullptr;
  }
  return context;
}

Listener open_listener(const std::string& host, int& port, int backlog) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE;
  addrinfo* found = nullptr;
  // The port is passed as the service name, so port 0 asks the system for any free port.
  if (const int failed = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found); failed != 0) {
    return {-1, gai_strerror(failed)};
  }
  Listener listener;
  // Tries each resolved address in turn until one binds and listens; the reason for the latest
  // failure is kept.
  for (addrinfo* address = found; address && listener.socket < 0; address = address->ai_next) {
    const int fd =
        socket(address->ai_family, address->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address->ai_protocol);
    if (fd < 0) {
      listener.failure = std::strerror(errno);
      continue;
    }
    const int yes = 1;
    const int no = 0;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    // Clearing IPV6_V6ONLY lets an IPv6 wildcard socket also take IPv4 connections.
    if (address->ai_family == AF_INET6) setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &no, sizeof no);
    if (bind(fd, address->ai_addr, address->ai_addrlen) != 0 || listen(fd, backlog) != 0) {
      listener.failure = std::strerror(errno);
      close(fd);
      continue;
    }
    listener.socket = fd;
  }
  freeaddrinfo(found);
  if (listener.socket < 0) return listener;
  // Drops the reason left by an address that failed before one succeeded.
  listener.failure.clear();
  sockaddr_storage bound{};
  socklen_t length = sizeof bound;
  // Reads the bound port back, which is how port 0 becomes the real port number.
  getsockname(listener.socket, reinterpret_cast<sockaddr*>(&bound), &length);
  port = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                           : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
  return listener;
}

std::size_t raise_descriptor_limit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
  if (limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    // When raising fails, the limit is read again so the result reports the limit actually in
    // force.
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) getrlimit(RLIMIT_NOFILE, &limit);
  }
  // An unlimited limit is reported as 2^20, 1048576 descriptors.
  return limit.rlim_cur == RLIM_INFINITY ? std::size_t{1} << 20 : static_cast<std::size_t>(limit.rlim_cur);
}

}  // namespace corvane::http
