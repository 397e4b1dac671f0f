#pragma once
// Counts failed sign-ins per client address over a sliding window. An address that reached
// the limit is refused until its oldest failure leaves the window.
#include <chrono>
#include <cstddef>
#include <deque>
#include <map>
#include <mutex>
#include <string>

namespace corvane::service {

class SignInLimiter {
 public:
  using Clock = std::chrono::steady_clock;

  SignInLimiter(std::size_t max_failures, std::chrono::seconds window)
      : max_failures_(max_failures), window_(window) {}

  bool blocked(const std::string& address, Clock::time_point now);
  void record_failure(const std::string& address, Clock::time_point now);
  std::chrono::seconds window() const { return window_; }

 private:
  void forget_before(Clock::time_point cutoff);

  std::size_t max_failures_;
  std::chrono::seconds window_;
  std::mutex mutex_;
  std::map<std::string, std::deque<Clock::time_point>> failures_;
};

}  // namespace corvane::service
