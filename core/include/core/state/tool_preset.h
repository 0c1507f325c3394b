#pragma once

#include <memory>

#include "base/rw_lock.h"
#include "core/model/shared.h"

namespace orvel {

// One tool at rest: what the inspector edits and the tool gallery selects. Held only
// through a shared handle; tool workers read it under its lock, and a poisoned preset is
// skipped.
struct ToolPreset {
  model::SharedString name;  // display name
};

// The reference-counted, lock-guarded handle that preset lists, tool slots and messages
// hold; copies share one preset.
using SharedToolPreset = std::shared_ptr<RwLock<ToolPreset>>;

}  // namespace orvel
