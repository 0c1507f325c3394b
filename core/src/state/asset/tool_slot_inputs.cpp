/*
 * Collects what a tool pass needs from the tool, its asset slots, the domains, the view and the
 * layer into one ToolSlotInputs value. resolve_tool_slots does the gathering, slot_image fetches
 * each slot's image in the way the load argument asks for, and two predicates on the tool variant
 * decide which texture serves as the overlay. The cached images are shared, not copied.
 */
#include "core/state/asset/tool_slot_inputs.h"

#include <cmath>

#include "core/model/domain.h"
#include "core/model/texture_set.h"
#include "core/state/asset/asset_manager.h"
#include "core/state/editor_state.h"
#include "core/state/panel_view_state.h"
#include "core/state/tool/tool_state.h"
#include "mathlib/mat4_ops.h"

namespace orvel {

namespace {

// A null result can mean an empty slot or an asset whose file is not found, so callers must accept
// it.
SharedAssetImage slot_image(AssetManager& assets, const AssetSlots& slots, AssetSlotKind kind, SlotImageLoad load) {
  const auto& asset = slots.slot(kind);
  if (!asset) return nullptr;
  const auto file = assets.asset_file(*asset);
  if (!file) return nullptr;
  return load == SlotImageLoad::Wait ? assets.image_cache.get_or_load(*asset, *file)
                                     : assets.image_cache.request(*asset, *file);
}

bool stencil_enabled(const ToolState& tool) {
  return std::visit(
      [](const auto& t) {
        // The test is made at compile time for each tool type, so a tool without this setting
        // needs no case of its own and counts as false.
        if constexpr (requires { t.influence.use_stencil; }) {
          return t.influence.use_stencil.value;
        } else {
          return false;
        }
      },
      tool.value);
}

// The paint brush, eraser, stamp and decal may paint the stencil image as their colour.
bool paints_stencil_colour(const ToolState& tool) {
  // The kind is checked first so that other tools answer false even if their kernel has a colour
  // source.
  const ToolKind kind = tool_kind(tool);
  if (kind != ToolKind::PaintBrush && kind != ToolKind::Eraser && kind != ToolKind::Stamp && kind != ToolKind::Decal) {
    return false;
  }
  return std::visit(
      [](const auto& t) {
        if constexpr (requires { t.kernel.paint_color_source; }) {
          return t.kernel.paint_color_source.value == PaintColorSource::Stencil;
        } else {
          return false;
        }
      },
      tool.value);
}

}  // namespace

ToolSlotInputs resolve_tool_slots(const GlobalToolState& global, AssetManager& assets, const ToolState& tool,
                                  const model::DomainContainer& domains, const PanelViewState& view,
                                  model::ViewportSceneContent content, const model::CanvasLayer& layer,
                                  SlotImageLoad load) {
  ToolSlotInputs in;
  for (const ToolBlitView& target : view.tool_blit_targets) {
    const Mat4& first = target.view;
    // The negated third row is the viewing direction; an identity view gives (0, 0, -1).
    // Directions and matrices are pushed together, so equal indices belong to the same target.
    in.directions.push_back(Vec3{-first.at(2, 0), -first.at(2, 1), -first.at(2, 2)});
    in.matrices.push_back(mat4_mul(target.projection, first));
  }

  SharedAssetImage paint;
  if (const AssetSlots* slots = asset_slots(tool)) {
    in.brush_alpha = slot_image(assets, *slots, AssetSlotKind::BrushAlpha, load);
    in.stencil_influence = slot_image(assets, *slots, AssetSlotKind::StencilInfluence, load);
    in.triplanar_influence = slot_image(assets, *slots, AssetSlotKind::TriplanarInfluence, load);
    paint = slot_image(assets, *slots, AssetSlotKind::PaintColor, load);

    // Only textures the frame preparation already made; nothing is loaded here.
    const auto& stencil = slots->slot(AssetSlotKind::StencilInfluence);
    if (stencil_enabled(tool) && stencil) in.overlay_texture = assets.image_cache.texture_of(stencil->key);
    const auto& colour = slots->slot(AssetSlotKind::PaintColor);
    // This runs after the stencil influence, so the colour image replaces it as the overlay when
    // both apply.
    if (paints_stencil_colour(tool) && colour) in.overlay_texture = assets.image_cache.texture_of(colour->key);
  }
  // Every domain gets the same paint image, which is null when the tool has no slots.
  in.paint_color.assign(domains.domain_count(), paint);

  in.dithering.reserve(4);
  for (std::size_t d = 0; d < domains.domain_count(); ++d) {
    const model::Domain& domain = *domains.domain(d);
    // A layer may have fewer storages than there are domains, and the extra domains then count as
    // not being a canvas.
    const bool canvas = d < layer.domain_storages.size() &&
                        std::holds_alternative<model::CanvasStorage>(layer.domain_storages[d].value);
    // Entries are packed, so an index here is not a domain index: with domain 1 of 0 to 2
    // disabled, domain 2 lands at entry 1.
    if (domain.edit_enabled && canvas) in.dithering.push_back(domain.stochastic_dithering ? 1 : 0);
  }
  in.dithering_count = in.dithering.size();

  in.global_tool_state = {global.radius[0].value, global.radius[1].value, global.radius[2].value, global.flow.value,
                          global.stencil_opacity.value};
  in.view_offset = view.view_offset;
  in.view_rotation = view.view_rotation;
  in.view_zoom = view.view_zoom;
  in.render_size = view.render_size;

  // The zoom must not be zero. It is the extent of the view, which maps to a length of 2.
  const float k = 2.0f / view.view_zoom;
  const float c = std::cos(view.view_rotation), s = std::sin(view.view_rotation);
  const float x = view.view_offset.x, y = view.view_offset.y;
  // Moves the view offset to the origin, turns by the negative rotation and scales by k. With
  // rotation 0, zoom 4 and offset (1, 2), k is 0.5 and the last triple is (-0.5, -1, 1), so the
  // point (3, 2) maps to (1, 0).
  in.view_transform = {{{k * c, -k * s, 0.0f}, {k * s, k * c, 0.0f}, {-(x * c + y * s) * k, (x * s - y * c) * k, 1.0f}}};
  in.blend_mode = layer.blend_mode;
  in.content = content;
  return in;
}

}  // namespace orvel
