/*
 * Runs queued tasks on a fixed set of threads started in the constructor. try_run refuses instead
 * of letting the queue grow past queue_limit_, and the destructor lets the threads empty the queue
 * before they exit and are joined.
 */
#include "http/work_pool.h"

#include <iostream>

namespace corvane::http {

WorkPool::WorkPool(std::size_t threads, std::size_t queue_limit) : queue_limit_(queue_limit) {
  threads_.reserve(threads);
  for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
}

WorkPool::~WorkPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& thread : threads_) thread.join();
}

bool WorkPool::try_run(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    if (tasks_.size() >= queue_limit_) return false;
    tasks_.push_back(std::move(task));
  }
  wake_.notify_one();
  return true;
}

void WorkPool::work() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
      // The queue is only found empty here once stopping_ is set, so queued tasks still run during
      // shutdown.
      if (tasks_.empty()) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    try {
      // A task's exception is logged, so the thread keeps serving.
      task();
    } catch (const std::exception& error) { std::cerr << std::string("request failed: ") + error.what() + '\n'; }
  }
}

}  // namespace corvane::http
