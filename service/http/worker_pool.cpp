#include "http/worker_pool.h"

#include <pthread.h>

#include <chrono>
#include <stdexcept>

namespace corvane::service {
namespace {

// The HTTP library matches paths and Range headers of up to 8 KB with regular expressions
// that recurse once per character, about 4 MB deep. Only the pages a thread touches count
// in memory, a few dozen kB for most.
constexpr std::size_t stack_bytes = 8 * 1024 * 1024;
constexpr std::size_t kept_idle = 16;
constexpr auto idle_lifetime = std::chrono::seconds(30);

}  // namespace

WorkerPool::WorkerPool(std::size_t max_threads) : max_threads_(max_threads) {}

WorkerPool::~WorkerPool() {
  std::unique_lock lock(mutex_);
  stopping_ = true;
  wake_.notify_all();
  ended_.wait(lock, [this] { return threads_ == 0; });
}

void WorkerPool::run(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  tasks_.push_back(std::move(task));
  if (idle_ >= tasks_.size() || threads_ >= max_threads_) {
    wake_.notify_one();
    return;
  }
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, stack_bytes);
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  const int failed = pthread_create(&thread, &attributes, &WorkerPool::thread_main, this);
  pthread_attr_destroy(&attributes);
  if (failed == 0) {
    ++threads_;
  } else if (threads_ == 0) {
    tasks_.pop_back();
    throw std::runtime_error("cannot start a worker thread");
  }
}

void* WorkerPool::thread_main(void* pool) {
  static_cast<WorkerPool*>(pool)->work();
  return nullptr;
}

void WorkerPool::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (!tasks_.empty()) {
      auto task = std::move(tasks_.front());
      tasks_.pop_front();
      lock.unlock();
      task();
      lock.lock();
      continue;
    }
    if (stopping_) break;
    ++idle_;
    const bool woken = wake_.wait_for(lock, idle_lifetime, [this] { return stopping_ || !tasks_.empty(); });
    --idle_;
    if (!woken && idle_ >= kept_idle) break;
  }
  --threads_;
  ended_.notify_all();
}

}  // namespace corvane::service
