#pragma once

#include <chrono>
#include <functional>
#include <optional>

namespace orvel {

// Gives the heap's freed pages back to the system once the loop has stayed idle a while after
// work: start-up and stroke workers free much of what they took, and each thread's allocator
// arena keeps those pages resident otherwise. Once per idle stretch, so painting never pays.
class IdleHeapTrim {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr Clock::duration kQuiet = std::chrono::seconds(1);

  explicit IdleHeapTrim(std::function<void()> trim) : trim_(std::move(trim)) {}
  // One pass of the loop; true when it trimmed.
  bool pass(bool idle, Clock::time_point now);

 private:
  std::function<void()> trim_;
  std::optional<Clock::time_point> idle_since_;
  bool trimmed_ = false;
};

}  // namespace orvel
