#pragma once
// The HTTP library's view of a connection while a worker answers one request on it: reads
// start with the bytes the front already took, then wait on the socket within the read
// timeout. Until the request head is complete, the head deadline bounds those waits too,
// so a client that sends its head a byte at a time cannot keep a worker; a body must have
// arrived within the body deadline, however it trickles.
#include <httplib.h>

#include <chrono>

#include "http/connection.h"

namespace corvane::service {

class ConnectionStream : public httplib::Stream {
 public:
  ConnectionStream(ClientConnection& connection, bool head_complete, std::chrono::milliseconds read_timeout,
                   std::chrono::milliseconds write_timeout, std::chrono::milliseconds body_deadline);
  ~ConnectionStream() override;  // leaves what was not read in the connection

  bool is_readable() const override;
  bool is_writable() const override;
  ssize_t read(char* ptr, size_t size) override;
  ssize_t write(const char* ptr, size_t size) override;
  void get_remote_ip_and_port(std::string& ip, int& port) const override;
  void get_local_ip_and_port(std::string& ip, int& port) const override;
  socket_t socket() const override;

 private:
  bool wait(Io io, SteadyTime until) const;
  void note_head(const char* data, std::size_t size);

  ClientConnection& connection_;
  std::size_t taken_ = 0;  // bytes of connection_.pending already handed out
  bool head_open_;
  unsigned head_tail_ = 0;  // "\r\n\r\n" seen so far at the end of what was handed out
  std::chrono::milliseconds read_timeout_;
  std::chrono::milliseconds write_timeout_;
  SteadyTime read_until_;
};

}  // namespace corvane::service
