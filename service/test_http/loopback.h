#pragma once
// A raw TCP connection to a loopback port, for tests and benchmarks that write requests byte by byte.

namespace corvane::test_http {

// The connected socket, or -1. Non-blocking: the connection may still be completing.
int connect_loopback(int port, bool nonblocking = false);

}  // namespace corvane::test_http
