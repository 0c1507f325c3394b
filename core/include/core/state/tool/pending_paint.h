#pragma once

// Layer painting queued to a stroke's worker and not yet finished. The main thread reads the
// layers' texels outside the tools (the display upload); it waits here first, so that it
// never reads a texel while a worker writes it. A ticket is taken on the main thread before a
// job is queued and dropped by whichever thread runs or discards the job.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

namespace orvel {

class PendingPaint {
 public:
  class Ticket {
   public:
    explicit Ticket(PendingPaint& owner) : owner_(owner) {
      std::lock_guard lock(owner_.mutex_);
      ++owner_.count_;
    }
    Ticket(const Ticket&) = delete;
    Ticket& operator=(const Ticket&) = delete;
    ~Ticket() {
      {
        std::lock_guard lock(owner_.mutex_);
        --owner_.count_;
      }
      owner_.idle_.notify_all();
    }

   private:
    PendingPaint& owner_;
  };

  // Returns once every ticket taken before the call is dropped.
  void wait_idle() const {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [&] { return count_ == 0; });
  }
  bool idle() const {
    std::lock_guard lock(mutex_);
    return count_ == 0;
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable idle_;
  std::uint64_t count_ = 0;
};

// The process's one: strokes run one at a time, and every layer reader waits for all of them.
PendingPaint& pending_layer_paint();

}  // namespace orvel
