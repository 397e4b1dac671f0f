/*
 * Keeps a deque of failure times per address under one mutex; only blocked drops times at or
 * before now minus the window, then compares what is left against the limit.
 */
#include "sign_in_limiter.h"

namespace corvane::service {

bool SignInLimiter::blocked(const std::string& address, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  forget_before(now - window_);
  const auto found = failures_.find(address);
  return found != failures_.end() && found->second.size() >= max_failures_;
}

void SignInLimiter::record_failure(const std::string& address, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  failures_[address].push_back(now);
}

void SignInLimiter::forget_before(Clock::time_point cutoff) {
  for (auto it = failures_.begin(); it != failures_.end();) {
    auto& times = it->second;
    while (!times.empty() && times.front() <= cutoff) times.pop_front();
    // An address with no failures left is erased, so the map holds only addresses that are still
    // counted.
    it = times.empty() ? failures_.erase(it) : std::next(it);
  }
}

}  // namespace corvane::service
