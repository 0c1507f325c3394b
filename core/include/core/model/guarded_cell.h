#pragma once

#include <cstdint>
#include <string_view>
#include <utility>

#include "base/fatal.h"
#include "base/result.h"

namespace orvel::model {

enum class BorrowError : std::uint8_t {
  AlreadyMutablyBorrowed,  // a shared hold was asked for while an exclusive hold exists
  AlreadyBorrowed,         // an exclusive hold was asked for while any hold exists
};

constexpr std::string_view borrow_error_text(BorrowError e) {
  return e == BorrowError::AlreadyMutablyBorrowed ? "already mutably borrowed" : "already borrowed";
}

// A single-thread cell with checked holds: any number of shared holds or one exclusive
// hold. The try forms report a conflict; the plain forms stop the program on one.
// Copying reads the source through a shared hold. Not thread-safe.
template <class T>
class GuardedCell {
 public:
  class Ref {
   public:
    Ref(Ref&& o) noexcept : cell_(std::exchange(o.cell_, nullptr)) {}
    Ref& operator=(Ref&&) = delete;
    ~Ref() {
      if (cell_) --cell_->readers_;
    }
    const T& operator*() const { return cell_->value_; }
    const T* operator->() const { return &cell_->value_; }

   private:
    friend class GuardedCell;
    explicit Ref(const GuardedCell* cell) : cell_(cell) { ++cell_->readers_; }
    const GuardedCell* cell_;
  };

  class RefMut {
   public:
    RefMut(RefMut&& o) noexcept : cell_(std::exchange(o.cell_, nullptr)) {}
    RefMut& operator=(RefMut&&) = delete;
    ~RefMut() {
      if (cell_) cell_->writing_ = false;
    }
    T& operator*() const { return cell_->value_; }
    T* operator->() const { return &cell_->value_; }

   private:
    friend class GuardedCell;
    explicit RefMut(GuardedCell* cell) : cell_(cell) { cell_->writing_ = true; }
    GuardedCell* cell_;
  };

  GuardedCell() = default;
  explicit GuardedCell(T value) : value_(std::move(value)) {}
  GuardedCell(const GuardedCell& other) : value_(*other.borrow()) {}
  GuardedCell(GuardedCell&& other) noexcept : value_(std::move(*other.borrow_mut())) {}
  GuardedCell& operator=(const GuardedCell& other) {
    if (this != &other) {
      T copy = *other.borrow();
      *borrow_mut() = std::move(copy);
    }
    return *this;
  }
  GuardedCell& operator=(GuardedCell&& other) noexcept {
    if (this != &other) {
      T moved = std::move(*other.borrow_mut());
      *borrow_mut() = std::move(moved);
    }
    return *this;
  }
  ~GuardedCell() = default;

  Result<Ref, BorrowError> try_borrow() const {
    if (writing_) return Err{BorrowError::AlreadyMutablyBorrowed};
    return Ref(this);
  }
  Result<RefMut, BorrowError> try_borrow_mut() {
    if (writing_ || readers_ != 0) return Err{BorrowError::AlreadyBorrowed};
    return RefMut(this);
  }
  Ref borrow() const {
    if (writing_) fatal(borrow_error_text(BorrowError::AlreadyMutablyBorrowed));
    return Ref(this);
  }
  RefMut borrow_mut() {
    if (writing_ || readers_ != 0) fatal(borrow_error_text(BorrowError::AlreadyBorrowed));
    return RefMut(this);
  }

  friend bool operator==(const GuardedCell& a, const GuardedCell& b) {
    return *a.borrow() == *b.borrow();
  }

 private:
  T value_{};
  mutable std::uint32_t readers_ = 0;
  bool writing_ = false;
};

}  // namespace orvel::model
