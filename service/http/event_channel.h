#pragma once
// Carries a stream's events from the drafting thread to its connection: the drafter queues an
// event's bytes and goes on; the connection writes them when the socket takes them. A client
// that reads too slowly fills the queue, and the drafter waits briefly before giving up on it.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>

namespace corvane::http {

class EventChannel {
 public:
  // `wake` asks the connection to write what is queued; called from the drafting thread.
  EventChannel(std::size_t limit, std::function<void()> wake) : limit_(limit), wake_(std::move(wake)) {}

  // False once the client has gone, or when the queue stayed full for the whole patience.
  bool send(std::string_view bytes, std::chrono::milliseconds patience);
  void finish();  // the drafter has written its last event

  // For the connection: everything queued, oldest first.
  std::string take();
  void close();  // the client has gone or the service stops; senders are told
  bool finished();

 private:
  const std::size_t limit_;
  const std::function<void()> wake_;
  std::mutex mutex_;
  std::condition_variable drained_;
  std::string queued_;
  bool closed_ = false;
  bool finished_ = false;
};

}  // namespace corvane::http
