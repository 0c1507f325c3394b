#pragma once

#include <atomic>
#include <compare>
#include <cstdint>

#include "product/unique_id.h"

namespace orvel::model {

// Identities for the views' cards and rows. They come from a counter of their own so that
// making, copying or restoring records for display never shifts the identifiers the
// document's values draw from `UniqueId`.
struct CardId {
  std::uint64_t value = 0;

  static CardId next() {
    static constinit std::atomic<std::uint64_t> counter{0};
    return CardId{counter.fetch_add(1, std::memory_order_relaxed)};
  }

  friend constexpr auto operator<=>(const CardId&, const CardId&) = default;
};

// How views tell the records of a list apart from one frame to the next, wherever a record
// moves in its list: a card keyed by it keeps its toolkit state while the record lives.
// Run time only: never saved, fresh for every record made or read, kept by copies and
// moves, and renewed when the record is renamed. Documents compare by content, so any two
// identities compare equal.
class RecordIdentity {
 public:
  RecordIdentity() : id_(CardId::next()) {}

  CardId value() const { return id_; }
  void renew() { id_ = CardId::next(); }

  friend bool operator==(const RecordIdentity&, const RecordIdentity&) { return true; }

 private:
  CardId id_;
};

}  // namespace orvel::model
