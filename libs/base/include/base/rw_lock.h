#pragma once

#include <atomic>
#include <exception>
#include <shared_mutex>
#include <utility>

#include "base/result.h"

namespace orvel {

enum class LockError {
  WouldBlock,  // try-lock only: another holder has it
  Poisoned,    // a writer left by an exception while holding it
};

// A reader-writer lock around a value. A writer that leaves its guard while an exception
// unwinds poisons the lock; every later lock attempt reports Poisoned (the value may be
// half-changed). Blocking locks wait; try-locks never wait.
template <class T>
class RwLock {
 public:
  class ReadGuard {
   public:
    ReadGuard(ReadGuard&& other) noexcept : lock_(std::exchange(other.lock_, nullptr)) {}
    ReadGuard& operator=(ReadGuard&&) = delete;
    ~ReadGuard() {
      if (lock_) lock_->mutex_.unlock_shared();
    }
    const T& operator*() const { return lock_->value_; }
    const T* operator->() const { return &lock_->value_; }

   private:
    friend class RwLock;
    explicit ReadGuard(const RwLock* lock) : lock_(lock) {}
    const RwLock* lock_;
  };

  class WriteGuard {
   public:
    WriteGuard(WriteGuard&& other) noexcept
        : lock_(std::exchange(other.lock_, nullptr)), exceptions_(other.exceptions_) {}
    WriteGuard& operator=(WriteGuard&&) = delete;
    ~WriteGuard() {
      if (!lock_) return;
      if (std::uncaught_exceptions() > exceptions_) lock_->poisoned_.store(true);
      lock_->mutex_.unlock();
    }
    T& operator*() const { return lock_->value_; }
    T* operator->() const { return &lock_->value_; }

   private:
    friend class RwLock;
    explicit WriteGuard(RwLock* lock) : lock_(lock), exceptions_(std::uncaught_exceptions()) {}
    RwLock* lock_;
    int exceptions_;
  };

  RwLock() = default;
  explicit RwLock(T value) : value_(std::move(value)) {}
  RwLock(const RwLock&) = delete;
  RwLock& operator=(const RwLock&) = delete;

  Result<ReadGuard, LockError> read() const {
    mutex_.lock_shared();
    ReadGuard guard(this);
    if (is_poisoned()) return Err(LockError::Poisoned);
    return guard;
  }
  Result<WriteGuard, LockError> write() {
    mutex_.lock();
    WriteGuard guard(this);
    if (is_poisoned()) return Err(LockError::Poisoned);
    return guard;
  }
  Result<ReadGuard, LockError> try_read() const {
    if (!mutex_.try_lock_shared()) return Err(LockError::WouldBlock);
    ReadGuard guard(this);
    if (is_poisoned()) return Err(LockError::Poisoned);
    return guard;
  }
  Result<WriteGuard, LockError> try_write() {
    if (!mutex_.try_lock()) return Err(LockError::WouldBlock);
    WriteGuard guard(this);
    if (is_poisoned()) return Err(LockError::Poisoned);
    return guard;
  }

  bool is_poisoned() const { return poisoned_.load(); }
  // Marks the lock poisoned, as a writer failing half-way would.
  void poison() { poisoned_.store(true); }

 private:
  mutable std::shared_mutex mutex_;
  std::atomic<bool> poisoned_{false};
  T value_{};
};

}  // namespace orvel
