#pragma once

// Readings of a tool sample and its context that every tool arm makes the same way.

#include <cstddef>
#include <cstdint>

#include "core/model/texture_set_runtime.h"
#include "core/state/interaction_modal.h"
#include "core/state/tool/active_tool.h"
#include "core/state/tool/brush_pass.h"

namespace orvel {

enum class ToolStep : std::uint8_t { Begin, Move, Hover, End };

inline ToolStep tool_step(const ToolSample& sample) {
  switch (sample_phase(sample)) {
    case 0: return ToolStep::Begin;
    case 1: return ToolStep::Move;
    case 2: return ToolStep::Hover;
    default: return ToolStep::End;
  }
}

// The copies a stroke paints: 2^k for k mirror axes, one without a surface.
inline std::size_t mirror_count(const ToolContext& context) {
  if (!context.surface) return 1;
  std::size_t axes = 0;
  for (bool on : context.surface->symmetry.axis) axes += on ? 1 : 0;
  return std::size_t{1} << axes;
}

// Where a stroke marks the display tiles its texels touch.
inline DisplayTileTarget display_tiles(const ToolContext& context) {
  DisplayTileTarget t;
  if (context.texture_set) t.mode = context.texture_set->display_mode;
  if (context.texture_set_runtime) {
    t.size = context.texture_set_runtime->display_resolution;
    t.dirty = context.texture_set_runtime->display_tile_dirty.get();
  }
  return t;
}

}  // namespace orvel
