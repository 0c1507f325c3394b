#pragma once

#include <limits>
#include <utility>

#include "product/unique_id.h"

namespace orvel::model {

// Tag for building a record whose tracked values get their ids later, one by one, as a
// reader fills them (readers draw each id right after the value they read).
struct DeferIds {};

// A setting that inspector widgets address by id: the value plus a UniqueId taken when
// the value is made. Only the value is persisted; copies keep the id; equality compares
// values only, since ids are never part of a document.
template <class T>
struct TrackedValue {
  using value_type = T;

  T value{};
  UniqueId id;

  TrackedValue() : id(UniqueId::next()) {}
  TrackedValue(T v) : value(std::move(v)), id(UniqueId::next()) {}  // NOLINT: implicit
  TrackedValue(T v, UniqueId given) : value(std::move(v)), id(given) {}
  // No id yet: the id is the "unassigned" marker until the value is read and replaced.
  explicit TrackedValue(DeferIds) : id(unassigned_id()) {}

  static constexpr UniqueId unassigned_id() {
    return UniqueId{std::numeric_limits<std::uint64_t>::max()};
  }

  friend bool operator==(const TrackedValue& a, const TrackedValue& b) { return a.value == b.value; }
};

}  // namespace orvel::model
