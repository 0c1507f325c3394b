#pragma once

#include <compare>
#include <cstdint>
#include <functional>

namespace orvel {

// Runtime identity of an object within one process run; never reused, never persisted.
struct UniqueId {
  std::uint64_t value = 0;

  // A fresh identifier: 0 first, then 1, 2, ... Lock-free; any thread.
  static UniqueId next();

  friend constexpr auto operator<=>(const UniqueId&, const UniqueId&) = default;
};

}  // namespace orvel

template <>
struct std::hash<orvel::UniqueId> {
  std::size_t operator()(const orvel::UniqueId& id) const noexcept {
    return std::hash<std::uint64_t>{}(id.value);
  }
};
