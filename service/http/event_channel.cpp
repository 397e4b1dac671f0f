/*
 * A mutex-guarded byte queue between a sending thread and the connection. send blocks on drained_
 * until take or close makes room, and wake_ runs outside the lock.
 */
#include "http/event_channel.h"

namespace corvane::http {

bool EventChannel::send(std::string_view bytes, std::chrono::milliseconds patience) {
  {
    std::unique_lock lock(mutex_);
    // Waiting out the whole patience marks the channel closed, so later sends fail at once.
    if (!drained_.wait_for(lock, patience, [&] { return closed_ || queued_.size() < limit_; })) closed_ = true;
    if (closed_) return false;
    queued_ += bytes;
  }
  wake_();
  return true;
}

void EventChannel::finish() {
  {
    std::lock_guard lock(mutex_);
    finished_ = true;
  }
  wake_();
}

std::string EventChannel::take() {
  std::string taken;
  {
    std::lock_guard lock(mutex_);
    taken.swap(queued_);
  }
  drained_.notify_all();
  return taken;
}

void EventChannel::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    queued_.clear();
  }
  drained_.notify_all();
}

bool EventChannel::finished() {
  std::lock_guard lock(mutex_);
  return finished_;
}

}  // namespace corvane::http
