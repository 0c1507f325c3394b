/*
 * Picks the overlays that suit the active tool and draws the stencil image as a turned quad in
 * panel pixels. The combined entry point handles the stencil first, then dispatches on the tool's
 * variant if the view still has its refresh state. The drawing helpers borrow the panel's overlay
 * for themselves and add nothing when it is already borrowed, so a caller must not hold that
 * borrow while calling them.
 */
#include <cmath>
#include <utility>

#include "core/state/tool/hovered_triangle_outline.h"
#include "core/state/tool/modules/pattern_overlay.h"
#include "core/state/tool/viewport_shape.h"
#include "overlay/tool_overlays.h"
#include "overlay_internal.h"

namespace orvel {

// Only the widths are compared: 1600 render pixels over 800 logical ones give 2.
float overlay_pixel_scale(const PanelViewState& view) {
  if (view.logical_size[0] <= 0 || view.render_size[0] <= 0) return 1.0f;
  return float(view.render_size[0]) / float(view.logical_size[0]);
}

namespace {

// The pattern guides take the draw list in a cell of its own: lend it the overlay's list.
void draw_pattern_guides(const TracingPattern& pattern, const ToolOverlayContext& c) {
  auto overlay = c.view->overlay.try_borrow_mut();
  if (!overlay) return;
  // The overlay's own list is in a moved-from state until it is moved back below, so nothing may
  // use it in between. The borrow is held throughout and keeps other borrowers out.
  BorrowCell<ShapeDrawList> cell(std::move((*overlay)->draw_list));
  draw_tracing_pattern_overlay(pattern, PatternOverlayContext{c.pointer, &cell, c.not_in_stroke});
  (*overlay)->draw_list = std::move(*cell.borrow_mut());
}

void draw_shape_outline(const ViewportShape& shape, const ToolOverlayContext& c) {
  auto overlay = c.view->overlay.try_borrow_mut();
  if (overlay) draw_viewport_shape_outline(shape, (*overlay)->draw_list);
}

void draw_triangle_under_pointer(const ToolOverlayContext& c) {
  // The shown geometry comes first and the target is the fallback, the reverse of the order in
  // draw_tool_cursor.
  const model::MeshSurface* surface = c.source_surface ? c.source_surface : c.target_surface;
  if (!surface) return;
  auto overlay = c.view->overlay.try_borrow_mut();
  if (!overlay) return;
  const HoveredOutlineContext hovered{c.pointer[0],          c.pointer[1],     c.content,
                                      c.view,                c.target_texture_set, surface,
                                      overlay_pixel_scale(*c.view)};
  draw_hovered_triangle_outline(hovered, (*overlay)->draw_list);
}

}  // namespace

void draw_tool_overlays(const ToolState& tool, const ToolOverlayContext& c) {
  if (!c.view) return;
  switch (tool.variant()) {
    case ToolVariant::PaintBrush:
    case ToolVariant::Eraser: {
      const BrushSettings& brush = tool.variant() == ToolVariant::PaintBrush ? tool.get<ToolVariant::PaintBrush>()
                                                                              : tool.get<ToolVariant::Eraser>();
      const TracingPattern& pattern = brush.tracing_pattern;
      draw_pattern_guides(pattern, c);
      // The guides follow the raw pointer, while the disc sits at the point the pattern constrains
      // it to. Changing a copy leaves the caller's context alone.
      ToolOverlayContext snapped = c;
      snapped.pointer = pattern.constrain_point(c.not_in_stroke, c.pointer[0], c.pointer[1]);
      draw_tool_cursor(snapped);
      return;
    }
    case ToolVariant::SmoothBrush:
    case ToolVariant::Stamp:
    case ToolVariant::Decal:
    case ToolVariant::SmudgeBrush:
      draw_tool_cursor(c);
      return;
    case ToolVariant::Gradient:
    case ToolVariant::PixelPencil:
    case ToolVariant::Filter:
      return;
    case ToolVariant::ShapeClip:
      if (!c.not_in_stroke) draw_shape_outline(tool.get<ToolVariant::ShapeClip>().shape, c);
      return;
    case ToolVariant::Sampler: {
      const SamplerTool& sampler = tool.get<ToolVariant::Sampler>();
      // Swatches need a running stroke, an earlier colour to compare with and a nonzero sample
      // count.
      if (c.not_in_stroke || !sampler.previous_color || sampler.sampled == 0) return;
      auto overlay = c.view->overlay.try_borrow_mut();
      if (overlay)
        draw_color_sample_indicator(*sampler.previous_color, sampler.last_color, (*overlay)->draw_list, c.pointer);
      return;
    }
    case ToolVariant::TriangleSelection: {
      const TriangleSelectionTool& selection = tool.get<ToolVariant::TriangleSelection>();
      // The outline shows only while a stroke draws a shape; when idle or picking, the triangle
      // under the pointer shows instead.
      if (!c.not_in_stroke && !selection.picking) {
        draw_shape_outline(selection.shape, c);
      } else {
        draw_triangle_under_pointer(c);
      }
      return;
    }
    case ToolVariant::SymmetryOrigin:
      draw_symmetry_origin_overlay(tool.get<ToolVariant::SymmetryOrigin>(), c);
      return;
    case ToolVariant::PartialVisibility:
    case ToolVariant::Fill:
      draw_triangle_under_pointer(c);
      return;
  }
}

void draw_tool_and_stencil_overlays(const ToolState& tool, const ToolOverlayContext& c) {
  if (!c.view) return;
  if (uses_stencil(tool)) draw_stencil_overlay(c);
  // No refresh state means a fast navigation runs: only the stencil stays.
  if (c.view->dirty) draw_tool_overlays(tool, c);
}

void draw_stencil_overlay(const ToolOverlayContext& c) {
  if (!c.not_in_stroke || !c.view || !c.resolved_slots) return;
  const SharedTexture& image = c.resolved_slots->overlay_texture;
  // A zero-sized image has no aspect to keep.
  if (!image || image->width == 0 || image->height == 0) return;
  auto overlay = c.view->overlay.try_borrow_mut();
  if (!overlay) return;
  // Element 4 is the stencil opacity, after the three radii and the flow. The clamp keeps the byte
  // below within 0 to 255; an opacity of 0.5 becomes 128 and a tint of 0x80808080.
  const float o = std::clamp(c.resolved_slots->global_tool_state[4], 0.0f, 1.0f);
  const std::uint32_t g = std::uint32_t(std::round(o * 255.0f));
  const PanelViewState& v = *c.view;
  // The zoom is the image's height in pixels and the width follows its aspect: zoom 300 with a 200
  // by 100 image gives 600 by 300.
  const float h = v.view_zoom;
  const float w = v.view_zoom * float(image->width) / float(image->height);
  const float cx = float(v.render_size[0]) / 2.0f + v.view_offset.x;
  const float cy = float(v.render_size[1]) / 2.0f + v.view_offset.y;
  const float cs = std::cos(v.view_rotation), sn = std::sin(v.view_rotation);
  // Unit square → centred, scaled and turned quad in panel pixels.
  Mat4 quad = Mat4::identity();
  quad.m[0] = cs * w;
  quad.m[1] = sn * w;
  quad.m[4] = -sn * h;
  quad.m[5] = cs * h;
  // Moves the quad so that its middle, not its corner, lands on (cx, cy). Unrotated at 600 by 300
  // around (400, 300), the translation is (100, 150), and (0.5, 0.5) maps back to (400, 300).
  quad.m[12] = cx - 0.5f * (cs * w - sn * h);
  quad.m[13] = cy - 0.5f * (sn * w + cs * h);
  ImageDrawList& images = (*overlay)->images;
  ImageParams params;
  // The quad applies first, then the projection from panel pixels, so the draw list must already
  // be aimed at this view.
  params.transform = mat4_mul((*overlay)->draw_list.viewport_projection(), quad).m;
  params.color = g | g << 8 | g << 16 | g << 24;
  images.params.push_back(params);
  // Taken before the texture is appended, so the index is the position that texture is about to
  // get.
  images.texture_index.push_back(std::uint32_t(images.textures.size()));
  images.textures.push_back(image->bind_group);
  images.dirty = true;
}

}  // namespace orvel
