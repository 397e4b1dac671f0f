// The pool opens at most its limit of connections: one more request waits for a connection to
// come back, and is refused as busy when none does within the wait.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "service_process.h"
#include "store/connection_pool.h"

namespace corvane::store {
namespace {

using namespace std::chrono_literals;

TEST(ConnectionPool, WaitsForAConnectionAtTheLimitAndRefusesWhenNoneComesBack) {
  test::TempDir dir;
  ConnectionPool pool((dir.path() / "pool.db").string(), 2, 1s);
  const Connection* given_back = nullptr;
  {
    auto lease = pool.acquire();
    given_back = &*lease;
  }
  std::atomic<bool> holding{false};
  std::atomic<bool> release{false};
  std::thread holder([&] {
    auto lease = pool.acquire();
    EXPECT_EQ(&*lease, given_back) << "a connection given back is handed out again";
    holding = true;
    while (!release) std::this_thread::sleep_for(1ms);
  });
  while (!holding) std::this_thread::sleep_for(1ms);
  auto second = pool.acquire();

  EXPECT_THROW(pool.acquire(), PoolBusy);

  release = true;
  auto third = pool.acquire();
  EXPECT_EQ(&*third, given_back);
  holder.join();
}

}  // namespace
}  // namespace corvane::store
