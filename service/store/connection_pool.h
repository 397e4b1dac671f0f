#pragma once
// One connection per request at a time: connections are opened on demand up to a limit, handed
// out to one thread each, and kept for the next request. The limit keeps a burst of requests (500
// drafts finishing at once) from asking a database server for more connections than it allows;
// a request beyond it waits for a connection to come back.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "store/database.h"

namespace corvane::store {

class ConnectionPool {
 public:
  // `where` is a SQLite file's path or a PostgreSQL URL, as open_database takes it.
  ConnectionPool(std::string where, std::size_t limit, std::chrono::milliseconds wait = std::chrono::seconds(10))
      : where_(std::move(where)), limit_(limit), wait_(wait) {}

  class Lease {
   public:
    Lease(ConnectionPool& pool, std::unique_ptr<Connection> connection)
        : pool_(pool), connection_(std::move(connection)) {}
    ~Lease() { pool_.give_back(std::move(connection_)); }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;

    Connection& operator*() const { return *connection_; }
    Connection* operator->() const { return connection_.get(); }

   private:
    ConnectionPool& pool_;
    std::unique_ptr<Connection> connection_;
  };

  // Throws PoolBusy when every connection stayed out for the whole wait.
  Lease acquire();

 private:
  void give_back(std::unique_ptr<Connection> connection);

  std::string where_;
  std::size_t limit_;
  std::chrono::milliseconds wait_;
  std::mutex mutex_;
  std::condition_variable returned_;
  std::size_t open_ = 0;
  std::vector<std::unique_ptr<Connection>> idle_;
};

}  // namespace corvane::store
