/*
 * Implements SignInLimiter's two counting modes. With a pool, admit and take_back defer to the
 * store and use wall-clock seconds. Without one, they keep a mutex-guarded map of windows keyed by
 * address and use the steady clock. Refusal bursts are always kept in memory, and handed over once
 * by closed_bursts or open_bursts.
 */
#include "api/sign_in_limiter.h"

#include "store/store.h"

namespace corvane::api {

bool SignInLimiter::admit(const std::string& address, Clock::time_point now) {
  if (shared_) {
    auto db = shared_->acquire();
    // The shared path ignores `now`; the window starts window_ seconds before the current
    // wall-clock second.
    const support::UnixSeconds at = support::now_seconds();
    return static_cast<std::size_t>(store::count_sign_in_attempt(*db, address, at, at - window_.count())) <=
           max_failures_;
  }
  std::lock_guard lock(mutex_);
  // Expired windows are pruned on every admit, so the map holds only addresses seen within the
  // last window.
  for (auto it = attempts_.begin(); it != attempts_.end();) {
    it = now - it->second.opened >= window_ ? attempts_.erase(it) : std::next(it);
  }
  // try_emplace keeps an existing window's start; a new address opens its window now with a count
  // of 0.
  auto& attempts = attempts_.try_emplace(address, Attempts{now, 0}).first->second;
  // Refusals still raise the count. With max_failures_ 5, attempts 1 to 5 are admitted and the 6th
  // is refused.
  return ++attempts.count <= max_failures_;
}

void SignInLimiter::take_back(const std::string& address, Clock::time_point now) {
  if (shared_) {
    auto db = shared_->acquire();
    store::take_back_sign_in_attempt(*db, address, support::now_seconds() - window_.count());
    return;
  }
  std::lock_guard lock(mutex_);
  const auto found = attempts_.find(address);
  // Only a window still open with a positive count is decremented, so a sign-in that lands after
  // its window has expired changes nothing.
  if (found != attempts_.end() && now - found->second.opened < window_ && found->second.count > 0) {
    --found->second.count;
  }
}

void SignInLimiter::record_refusal(const std::string& address, Clock::time_point now, support::UnixSeconds at) {
  std::lock_guard lock(mutex_);
  // The first refusal opens a burst with its steady-clock start and first_at; each later refusal
  // only adds one.
  ++bursts_.try_emplace(address, Burst{now, {address, at, 0}}).first->second.burst.count;
}

std::vector<RefusedBurst> SignInLimiter::closed_bursts(Clock::time_point now) {
  std::lock_guard lock(mutex_);
  std::vector<RefusedBurst> closed;
  for (auto it = bursts_.begin(); it != bursts_.end();) {
    // A burst closes window_ after its first refusal.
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
  // Moves out every burst and empties the map, so none is handed over twice.
  for (auto& [address, burst] : bursts_) open.push_back(std::move(burst.burst));
  bursts_.clear();
  return open;
}

}  // namespace corvane::api
