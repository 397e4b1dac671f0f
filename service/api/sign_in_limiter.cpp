#include "api/sign_in_limiter.h"

#include "store/store.h"

namespace corvane::service {

bool SignInLimiter::blocked(const std::string& address, Clock::time_point now) {
  if (shared_) {
    auto db = shared_->acquire();
    const auto failures = sign_in_failures_since(*db, address, now_seconds() - window_.count());
    return static_cast<std::size_t>(failures) >= max_failures_;
  }
  std::lock_guard lock(mutex_);
  forget_before(now - window_);
  const auto found = failures_.find(address);
  return found != failures_.end() && found->second.size() >= max_failures_;
}

void SignInLimiter::record_failure(const std::string& address, Clock::time_point now) {
  if (shared_) {
    auto db = shared_->acquire();
    const UnixSeconds at = now_seconds();
    record_sign_in_failure(*db, address, at, at - window_.count());
    return;
  }
  std::lock_guard lock(mutex_);
  failures_[address].push_back(now);
}

void SignInLimiter::record_refusal(const std::string& address, Clock::time_point now, UnixSeconds at) {
  std::lock_guard lock(mutex_);
  ++bursts_.try_emplace(address, Burst{now, {address, at, 0}}).first->second.burst.count;
}

std::vector<RefusedBurst> SignInLimiter::closed_bursts(Clock::time_point now) {
  std::lock_guard lock(mutex_);
  std::vector<RefusedBurst> closed;
  for (auto it = bursts_.begin(); it != bursts_.end();) {
    if (now - it->second.opened < window_) {
      ++it;
      continue;
    }
    closed.push_back(std::move(it->second.burst));
    it = bursts_.erase(it);
  }
  return closed;
}

std::vector<RefusedBurst> SignInLimiter::open_bursts() {
  std::lock_guard lock(mutex_);
  std::vector<RefusedBurst> open;
  for (auto& [address, burst] : bursts_) open.push_back(std::move(burst.burst));
  bursts_.clear();
  return open;
}

void SignInLimiter::forget_before(Clock::time_point cutoff) {
  for (auto it = failures_.begin(); it != failures_.end();) {
    auto& times = it->second;
    while (!times.empty() && times.front() <= cutoff) times.pop_front();
    it = times.empty() ? failures_.erase(it) : std::next(it);
  }
}

}  // namespace corvane::service
