#pragma once
// Sections of the tool inspector: the tab bar shared by every tabbed tool page, the
// influence section and the brush module sections. Each is rebuilt every frame from the
// tool's settings and changes nothing itself: its widgets send `PropertyChange` messages
// carrying the id of the `TrackedValue` they show, or `AppMessage`s.
#include <cstdint>
#include <optional>

#include "core/state/tool/tool_settings.h"
#include "core/state/tool/tool_state.h"
#include "core/state/tool_preset.h"
#include "toolkit/choice_buttons.h"
#include "toolkit/frame_output.h"
#include "toolkit/node.h"
#include "toolkit/theme.h"

namespace orvel {

struct EditorState;

// The values of `EditorState::tool_inspector_tab`; a stored value above `Paint` shows the
// Paint content.
enum class ToolInspectorTab : std::uint8_t { Presets = 0, Settings = 1, Influence = 2, Paint = 3 };

// In the tab bar and the falloff shape list a separator counts as the value 1.
template <>
struct ChoiceSeparatorValue<ToolInspectorTab> {
  static ToolInspectorTab get() { return ToolInspectorTab::Settings; }
};
template <>
struct ChoiceSeparatorValue<FalloffShape> {
  static FalloffShape get() { return FalloffShape::Smooth; }
};

// Presets, Settings, Paint, Influence as one row; a pick sends `SetToolInspectorTab`.
Node build_tool_tabs(std::uint8_t current_tab);

// The notices of a tabbed tool page: no presets (Presets tab), no painting (Paint tab of
// the tools that do not paint).
Node no_presets_row();
Node no_painting_row();
// The Settings content of the stamp (falloff only) and of the smudge brush.
Node build_stamp_settings(const EditorState& state, const StampTool& tool);
Node build_smudge_settings(const EditorState& state, const SmudgeBrushTool& tool);

// The jitter module: a switch in the header; the five amounts only while it is on.
Node build_jitter_section(const BrushJitter& jitter);

// The brush module sections; each row edits one setting of the module it is given. The
// falloff section ends with the brush alpha slot row, the stabilizer shows its rows only
// while enabled and the tip its custom values only in custom mode.
Node build_falloff_section(const EditorState& state, const BrushFalloff& falloff, const AssetSlots& slots);
Node build_dynamics_section(const BrushInputDynamics& dynamics);
Node build_sampler_module_section(const BrushStrokeSampler& sampler);
Node build_stabilizer_section(const PointerStabilizer& stabilizer);
Node build_tip_section(const BrushTip& tip);

// Paint or erase; while painting, the blend mode, the colour source and, for an image
// source, the paint colour slot (with the triplanar scale and fade). The image sources are
// offered only to tools whose slot set has a paint colour slot.
Node build_paint_section(const EditorState& state, const SurfacePaintKernel& kernel, const AssetSlots& slots);

// The page of the brush (kind 0) and the eraser (kind 1): the tab bar over the tab's
// content. `held` is the record of the editor's selected tool when the caller holds its
// read lock (its settings are `settings`); that record is read from `held` and never locked
// again, and every other preset is only tried, so the page never waits for a lock.
Node build_paint_brush_page(const EditorState& state, const BrushSettings& settings, std::uint8_t kind,
                            const Theme& theme, const ToolPreset* held);
Node build_tracing_pattern_section(const TracingPattern& pattern);
Node build_wet_paint_section(const WetPaint& wet);

// Show all, hide all, hide selected and invert for surface `surface`.
Node build_visibility_section(std::size_t surface);
// The symmetry origin tool's page: the 3D axes with their origin block, the UV axes with
// their origin block and rotation row, or a notice without an active surface.
Node build_symmetry_page(const EditorState& state, const Theme& theme);
Node build_symmetry_origin_section(std::size_t surface);
Node build_uv_symmetry_section(std::size_t surface, std::optional<Node> rotation_row);
// The UV rotation of the surface in degrees, edited with a field that commits only.
Node uv_rotation_row(const EditorState& state, std::size_t surface);
// The toggle of UV axis 0 ("X") or 1 ("Y"); none for a surface past the list.
std::optional<Node> uv_axis_toggle(const EditorState& state, std::size_t surface, std::uint8_t axis);

// The options limiting where a stroke acts, with the mask images' slot rows.
Node build_influence_section(const EditorState& state, const SurfaceInfluenceProvider& settings,
                             const AssetSlots& slots, const Theme& theme);

// One asset slot of the tool: the asset's thumbnail, name and a clear button, or the slot's
// label over "no image"; a tap opens the asset picker for the slot. None when the tool's
// slot set has no slot of that kind.
std::optional<Node> build_asset_slot_row(const EditorState& state, const AssetSlots& slots, AssetSlotKind kind);
// What picking an asset for a slot of `kind` emits: one `UseAsset` whose usage is the kind.
FrameOutput use_slot_asset(AssetSlotKind kind, const AssetEntry& picked);
// The content of a slot's picker popover.
Node asset_slot_browser_content(const EditorState& state, AssetSlotKind kind);

}  // namespace orvel
