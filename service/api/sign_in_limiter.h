#pragma once
// Counts failed sign-ins per client address over a sliding window. An address that reached
// the limit is refused until its oldest failure leaves the window. Given a connection pool, the
// failures are counted in the database (by wall-clock seconds), so every service process on it
// refuses the address alike; otherwise in this process's memory. Refused attempts are
// gathered into bursts, one per address and window, so the access log gets one row for each
// burst instead of one per attempt.
#include <chrono>
#include <cstddef>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "store/connection_pool.h"
#include "support/clock.h"

namespace corvane::service {

struct RefusedBurst {
  std::string address;
  UnixSeconds first_at = 0;  // the burst's first refusal
  std::size_t count = 0;
};

class SignInLimiter {
 public:
  using Clock = std::chrono::steady_clock;

  SignInLimiter(std::size_t max_failures, std::chrono::seconds window, ConnectionPool* shared = nullptr)
      : max_failures_(max_failures), window_(window), shared_(shared) {}

  bool blocked(const std::string& address, Clock::time_point now);
  void record_failure(const std::string& address, Clock::time_point now);
  // Counts a refused attempt into the address's burst, opening one when none is open.
  void record_refusal(const std::string& address, Clock::time_point now, UnixSeconds at);
  // The bursts whose window has passed by `now`, handed over once.
  std::vector<RefusedBurst> closed_bursts(Clock::time_point now);
  // Every burst still open, handed over once (at shutdown).
  std::vector<RefusedBurst> open_bursts();
  std::chrono::seconds window() const { return window_; }

 private:
  struct Burst {
    Clock::time_point opened;
    RefusedBurst burst;
  };

  void forget_before(Clock::time_point cutoff);

  std::size_t max_failures_;
  std::chrono::seconds window_;
  ConnectionPool* shared_;
  std::mutex mutex_;
  std::map<std::string, std::deque<Clock::time_point>> failures_;
  std::map<std::string, Burst> bursts_;
};

}  // namespace corvane::service
