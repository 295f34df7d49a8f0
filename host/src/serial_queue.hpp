// A worker thread running posted jobs one after another, in the order they were posted.
// Destroying the queue runs the jobs still queued, then stops the thread. The queue may be
// destroyed from one of its own jobs (the last owner released there): the thread then finishes
// on its own.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace dozuzo {

class SerialQueue {
 public:
  SerialQueue() : state_(std::make_shared<State>()) {
    thread_ = std::thread([s = state_] { run(*s); });
  }
  ~SerialQueue() {
    {
      std::lock_guard lock(state_->mutex);
      state_->stopping = true;
    }
    state_->cv.notify_one();
    if (std::this_thread::get_id() == thread_.get_id())
      thread_.detach();
    else
      thread_.join();
  }
  SerialQueue(const SerialQueue&) = delete;
  SerialQueue& operator=(const SerialQueue&) = delete;

  void post(std::function<void()> job) {
    {
      std::lock_guard lock(state_->mutex);
      state_->jobs.push_back(std::move(job));
    }
    state_->cv.notify_one();
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<std::function<void()>> jobs;
    bool stopping = false;
  };

  static void run(State& s) {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock lock(s.mutex);
        s.cv.wait(lock, [&s] { return s.stopping || !s.jobs.empty(); });
        if (s.jobs.empty()) return;  // stopping and drained
        job = std::move(s.jobs.front());
        s.jobs.pop_front();
      }
      job();
    }
  }

  std::shared_ptr<State> state_;
  std::thread thread_;
};

}  // namespace dozuzo
