#pragma once
// The open connections, so the service keeps to its cap, closing the longest-idle connection
// to make room for a new one, and can close them all when it stops. Used on the I/O thread only.
#include <cstddef>
#include <list>

namespace corvane::http {

class OpenConnection {
 public:
  virtual ~OpenConnection() = default;
  virtual void evict() = 0;  // close now: it was idle and its place is needed
  virtual void stop() = 0;   // the service stops: close once the answer under way is written

 private:
  friend class ConnectionTable;
  bool listed_ = false;
  bool idle_ = false;
  std::list<OpenConnection*>::iterator all_at_;
  std::list<OpenConnection*>::iterator idle_at_;
};

class ConnectionTable {
 public:
  explicit ConnectionTable(std::size_t cap) : cap_(cap) {}

  // True when one more connection fits, once the longest-idle one is closed if need be.
  bool make_room();
  void add(OpenConnection& connection);
  void remove(OpenConnection& connection);
  // Idle: waiting for a request head. The longest idle goes first when room is needed.
  void set_idle(OpenConnection& connection, bool idle);
  void stop_all();
  std::size_t size() const { return all_.size(); }
  // The most open at once since the last call.
  std::size_t take_peak();

 private:
  const std::size_t cap_;
  std::list<OpenConnection*> all_;
  std::list<OpenConnection*> idle_;  // longest idle first
  std::size_t peak_ = 0;
};

}  // namespace corvane::http
