#pragma once

// The 24 built-in tool presets, made once at start-up.

#include <string>
#include <string_view>
#include <vector>

#include "core/state/tool_preset.h"

namespace orvel {

// The paint brush at rest: every setting at its default, each with a fresh id.
BrushSettings default_brush_settings();

// The built-in presets in table order, named by the current locale's text of their key
// ("preset.lineart", ...), the key itself when no catalogue has one. `translate` stands in
// for the catalogue lookup.
std::vector<SharedToolPreset> builtin_brush_presets();
using PresetNameLookup = std::string (*)(std::string_view key);
std::vector<SharedToolPreset> builtin_brush_presets(PresetNameLookup translate);

// The name a preset shows: a built-in name in the current language, a typed one as typed.
std::string shown_preset_name(const ToolPreset& preset);

}  // namespace orvel
