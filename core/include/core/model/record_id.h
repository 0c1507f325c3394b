#pragma once

#include "product/unique_id.h"

namespace orvel::model {

// A record's identity for this run: drawn when the record is made, kept by copies and
// moves, renewed when the record is renamed. Views key their cards on it, so a card keeps
// its widget state while other cards come and go. Never saved, and never part of equality:
// records alike in content are equal whatever their ids.
struct RecordId {
  UniqueId value = UniqueId::next();

  void renew() { value = UniqueId::next(); }

  friend bool operator==(const RecordId&, const RecordId&) { return true; }
};

}  // namespace orvel::model
