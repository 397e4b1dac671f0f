#pragma once
// Counts sign-in attempts per client address over a window that opens with the address's first
// attempt. Each attempt is counted before its code is checked, and only those within the limit
// are checked, so a burst of simultaneous guesses gets no more checks than a slow one; an
// attempt that signs in is taken back. Given a connection pool, the attempts are counted in the
// database (by wall-clock seconds), so every service process on it counts them alike; otherwise in
// this process's memory. Refused attempts are gathered into bursts, one per address and window,
// so the access log gets one row for each burst instead of one per attempt.
#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "store/connection_pool.h"
#include "support/clock.h"

namespace corvane::api {

struct RefusedBurst {
  std::string address;
  support::UnixSeconds first_at = 0;  // the burst's first refusal
  std::size_t count = 0;
};

class SignInLimiter {
 public:
  using Clock = std::chrono::steady_clock;

  SignInLimiter(std::size_t max_failures, std::chrono::seconds window, store::ConnectionPool* shared = nullptr)
      : max_failures_(max_failures), window_(window), shared_(shared) {}

  // Counts an attempt from the address; true when it is within the limit and its code may be checked.
  bool admit(const std::string& address, Clock::time_point now);
  // Takes back an admitted attempt that signed in.
  void take_back(const std::string& address, Clock::time_point now);
  // Counts a refused attempt into the address's burst, opening one when none is open.
  void record_refusal(const std::string& address, Clock::time_point now, support::UnixSeconds at);
  // The bursts whose window has passed by `now`, handed over once.
  std::vector<RefusedBurst> closed_bursts(Clock::time_point now);
  // Every burst still open, handed over once (at shutdown).
  std::vector<RefusedBurst> open_bursts();
  std::chrono::seconds window() const { return window_; }

 private:
  struct Attempts {
    Clock::time_point opened;
    std::size_t count = 0;
  };
  struct Burst {
    Clock::time_point opened;
    RefusedBurst burst;
  };

  std::size_t max_failures_;
  std::chrono::seconds window_;
  store::ConnectionPool* shared_;
  std::mutex mutex_;
  std::map<std::string, Attempts> attempts_;
  std::map<std::string, Burst> bursts_;
};

}  // namespace corvane::api
