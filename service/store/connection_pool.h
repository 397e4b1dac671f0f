#pragma once
// One connection per request at a time: connections are opened on demand, handed out
// to one thread each, and kept for the next request unless their link to the server broke.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "store/database.h"

namespace corvane::service {

class ConnectionPool {
 public:
  // `where` is a SQLite file's path or a PostgreSQL URL, as open_database takes it.
  explicit ConnectionPool(std::string where) : where_(std::move(where)) {}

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

  Lease acquire();

 private:
  void give_back(std::unique_ptr<Connection> connection);

  std::string where_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<Connection>> idle_;
};

}  // namespace corvane::service
