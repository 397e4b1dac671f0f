#include "store/connection_pool.h"

namespace corvane::service {

ConnectionPool::Lease ConnectionPool::acquire() {
  {
    std::lock_guard lock(mutex_);
    if (!idle_.empty()) {
      auto connection = std::move(idle_.back());
      idle_.pop_back();
      connection->reused();
      return Lease(*this, std::move(connection));
    }
  }
  return Lease(*this, open_database(where_));
}

void ConnectionPool::give_back(std::unique_ptr<Connection> connection) {
  // A connection whose link broke would fail whoever got it next.
  if (!connection || connection->broken()) return;
  std::lock_guard lock(mutex_);
  idle_.push_back(std::move(connection));
}

}  // namespace corvane::service
