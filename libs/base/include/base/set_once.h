#pragma once

#include <atomic>
#include <new>
#include <string_view>
#include <type_traits>
#include <utility>

#include "base/fatal.h"

namespace orvel {

// A process-wide cell that is filled exactly once. A second fill or a read of the empty
// cell stops the program with the message the caller gives. Filling publishes with
// release semantics, reading checks with acquire, so readers on any thread need no lock.
template <class T>
class SetOnce {
 public:
  constexpr SetOnce() = default;
  SetOnce(const SetOnce&) = delete;
  SetOnce& operator=(const SetOnce&) = delete;
  // The value lives until the process ends: readers on other threads may still hold it
  // while static objects are destroyed.
  ~SetOnce() = default;

  void set(T value, std::string_view already_set_message) {
    int expected = kEmpty;
    if (!state_.compare_exchange_strong(expected, kFilling, std::memory_order_acq_rel)) {
      fatal(already_set_message);
    }
    ::new (static_cast<void*>(storage_)) T(std::move(value));
    state_.store(kFilled, std::memory_order_release);
  }

  const T& get(std::string_view unset_message) const {
    if (state_.load(std::memory_order_acquire) != kFilled) fatal(unset_message);
    return *ptr();
  }

  bool is_set() const { return state_.load(std::memory_order_acquire) == kFilled; }

 private:
  static constexpr int kEmpty = 0;
  static constexpr int kFilling = 1;
  static constexpr int kFilled = 2;

  const T* ptr() const { return std::launder(reinterpret_cast<const T*>(storage_)); }

  std::atomic<int> state_{kEmpty};
  alignas(T) unsigned char storage_[sizeof(T)] = {};
};

}  // namespace orvel
