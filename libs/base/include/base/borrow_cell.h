#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "base/fatal.h"

namespace orvel {

// Single-threaded interior mutability with checked borrows: many readers or one writer at
// a time. A conflicting borrow stops the program; it is a programming error, not a race.
template <class T>
class BorrowCell {
 public:
  class Ref {
   public:
    Ref(Ref&& o) noexcept : cell_(std::exchange(o.cell_, nullptr)) {}
    ~Ref() {
      if (cell_) --cell_->readers_;
    }
    const T& operator*() const { return cell_->value_; }
    const T* operator->() const { return &cell_->value_; }

   private:
    friend class BorrowCell;
    explicit Ref(const BorrowCell* cell) : cell_(cell) { ++cell_->readers_; }
    const BorrowCell* cell_;
  };

  class RefMut {
   public:
    RefMut(RefMut&& o) noexcept : cell_(std::exchange(o.cell_, nullptr)) {}
    ~RefMut() {
      if (cell_) cell_->writing_ = false;
    }
    T& operator*() const { return cell_->value_; }
    T* operator->() const { return &cell_->value_; }

   private:
    friend class BorrowCell;
    explicit RefMut(BorrowCell* cell) : cell_(cell) { cell_->writing_ = true; }
    BorrowCell* cell_;
  };

  BorrowCell() = default;
  explicit BorrowCell(T value) : value_(std::move(value)) {}
  BorrowCell(const BorrowCell&) = delete;
  BorrowCell& operator=(const BorrowCell&) = delete;
  // Moving a cell that is borrowed would leave its borrows pointing at the moved-from value.
  BorrowCell(BorrowCell&& other) : value_(std::move(other.take_for_move())) {}
  BorrowCell& operator=(BorrowCell&& other) {
    if (writing_ || readers_ != 0) fatal("already borrowed");
    value_ = std::move(other.take_for_move());
    return *this;
  }

  Ref borrow() const {
    if (writing_) fatal("already mutably borrowed");
    return Ref(this);
  }
  RefMut borrow_mut() {
    if (writing_ || readers_ != 0) fatal("already borrowed");
    return RefMut(this);
  }
  // For callers that carry on without the value when it is in use.
  std::optional<RefMut> try_borrow_mut() {
    if (writing_ || readers_ != 0) return std::nullopt;
    return RefMut(this);
  }

 private:
  T& take_for_move() {
    if (writing_ || readers_ != 0) fatal("already borrowed");
    return value_;
  }

  T value_{};
  mutable std::uint32_t readers_ = 0;
  bool writing_ = false;
};

}  // namespace orvel
