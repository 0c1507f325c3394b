#pragma once

#include <type_traits>
#include <utility>
#include <variant>

#include "base/fatal.h"

namespace orvel {

// Wraps an error value so that Result<T, E> can be built from it unambiguously.
template <class E>
struct Err {
  Err(E e) : error(std::move(e)) {}
  E error;
};

// The value of an operation that can fail: either a T or an error E.
// Reading the wrong alternative stops the program.
template <class T, class E>
class [[nodiscard]] Result {
 public:
  Result(T value) : data_(std::in_place_index<0>, std::move(value)) {}
  template <class F, class = std::enable_if_t<std::is_convertible_v<F, E>>>
  Result(Err<F> err) : data_(std::in_place_index<1>, E(std::move(err.error))) {}

  bool ok() const { return data_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & {
    if (!ok()) fatal("called value() on an error result");
    return std::get<0>(data_);
  }
  const T& value() const& {
    if (!ok()) fatal("called value() on an error result");
    return std::get<0>(data_);
  }
  T&& value() && {
    if (!ok()) fatal("called value() on an error result");
    return std::get<0>(std::move(data_));
  }
  const E& error() const {
    if (ok()) fatal("called error() on a value result");
    return std::get<1>(data_);
  }
  E& error() {
    if (ok()) fatal("called error() on a value result");
    return std::get<1>(data_);
  }

  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

 private:
  std::variant<T, E> data_;
};

// A result without a value: success or an error E.
template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  Result() = default;
  template <class F, class = std::enable_if_t<std::is_convertible_v<F, E>>>
  Result(Err<F> err) : error_(E(std::move(err.error))), failed_(true) {}

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const E& error() const {
    if (!failed_) fatal("called error() on a value result");
    return error_;
  }

 private:
  E error_{};
  bool failed_ = false;
};

}  // namespace orvel
