/*
 * Hands out idle connections first, opens new ones while open_ stays under limit_, and takes them
 * back when a Lease is destroyed.
 */
#include "store/connection_pool.h"

namespace corvane::store {

ConnectionPool::Lease ConnectionPool::acquire() {
  {
    std::unique_lock lock(mutex_);
    // wait_for returns false only when the wait ran out with no idle connection and no room to
    // open one.
    if (!returned_.wait_for(lock, wait_, [this] { return !idle_.empty() || open_ < limit_; })) {
      throw PoolBusy("all " + std::to_string(limit_) + " database connections stayed in use for " +
                     std::to_string(wait_.count()) + " ms");
    }
    if (!idle_.empty()) {
      auto connection = std::move(idle_.back());
      idle_.pop_back();
      connection->reused();
      return Lease(*this, std::move(connection));
    }
    // open_ is raised under the lock, but the slow open runs outside it.
    ++open_;
  }
  try {
    return Lease(*this, open_database(where_));
  } catch (...) {
    // A failed open gives back nothing, which lowers open_ and wakes a waiter.
    give_back(nullptr);
    throw;
  }
}

void ConnectionPool::give_back(std::unique_ptr<Connection> connection) {
  {
    std::lock_guard lock(mutex_);
    // A connection whose link broke would fail whoever got it next: its place opens a new one.
    if (connection && !connection->broken()) {
      idle_.push_back(std::move(connection));
    } else {
      --open_;
    }
  }
  returned_.notify_one();
}

}  // namespace corvane::store
