#pragma once

// The shared handle to a tool preset, for the places that hold presets without looking
// inside them (the editor state, messages); tool_preset.h has the preset itself.

#include <memory>

#include "base/rw_lock.h"

namespace orvel {

struct ToolPreset;

// The reference-counted, lock-guarded handle that preset lists, tool slots and messages
// hold; copies share one preset.
using SharedToolPreset = std::shared_ptr<RwLock<ToolPreset>>;

}  // namespace orvel
