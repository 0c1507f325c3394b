#pragma once

#include "product/unique_id.h"

namespace orvel::model {

// How views tell the records of a list apart from one frame to the next, wherever a record
// moves in its list: a card keyed by it keeps its toolkit state while the record lives.
// Run time only: never saved, fresh for every record made or read, kept by copies and
// moves, and renewed when the record is renamed. Documents compare by content, so any two
// identities compare equal.
class RecordIdentity {
 public:
  RecordIdentity() : id_(UniqueId::next()) {}

  UniqueId value() const { return id_; }
  void renew() { id_ = UniqueId::next(); }

  friend bool operator==(const RecordIdentity&, const RecordIdentity&) { return true; }

 private:
  UniqueId id_;
};

}  // namespace orvel::model
