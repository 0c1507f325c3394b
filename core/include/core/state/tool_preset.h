#pragma once

#include <memory>
#include <span>
#include <string>

#include "base/rw_lock.h"
#include "core/model/shared.h"
#include "core/state/tool/tool_state.h"
#include "core/state/tool_preset_handle.h"

namespace orvel {

// One tool at rest: what the inspector edits and the tool gallery selects. Held only
// through a shared handle; tool input and option updates only try its lock, and a poisoned
// preset is skipped.
struct ToolPreset {
  ToolState tool;
  model::SharedString name;  // display name
  // The catalogue key of a built-in preset's name, which then follows the interface
  // language (see shown_preset_name); empty for a name a user typed.
  std::string name_key;
};

inline SharedToolPreset make_shared_tool_preset(ToolState tool, model::SharedString name) {
  return std::make_shared<RwLock<ToolPreset>>(ToolPreset{std::move(tool), std::move(name), {}});
}

// The first preset of the list, in order, whose kind is `kind`, each read under its read
// lock (a poisoned one is skipped); none when there is none.
SharedToolPreset find_tool_by_kind(std::span<const SharedToolPreset> presets, ToolKind kind);

}  // namespace orvel
