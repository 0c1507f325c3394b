/*
 * Estimates the memory behind layer canvases, panel display buffers and tool blit targets by
 * walking the editor state, and formats the totals as one line. Nothing is cached, so the cost of
 * a call grows with the number of layers and views.
 */
#include "core/state/memory_breakdown.h"

#include <fmt/format.h>

#include "core/model/canvas_storage.h"
#include "core/state/editor_state.h"

namespace orvel {

namespace {

// RG32F normals, RGBA16 colour and alpha, RGBA8 metal, roughness and bump.
constexpr std::uint64_t kGbufferBytesPerPixel = 8 + 8 + 4;

// A size that cannot be computed counts as 0, so the total may come out low rather than fail.
std::uint64_t canvas_bytes(const model::CanvasStorage& canvas) {
  return model::canvas_byte_size(canvas.format(), static_cast<std::int32_t>(canvas.width()),
                                 static_cast<std::int32_t>(canvas.height()))
      .value_or(0);
}

// Uses capacity, not size, because reserved elements occupy memory too.
template <class T>
std::uint64_t held_bytes(const std::vector<T>& v) {
  return std::uint64_t(v.capacity()) * sizeof(T);
}

}  // namespace

MemoryBreakdown memory_breakdown(const EditorState& editor) {
  MemoryBreakdown out;
  for (const model::TextureSet& set : editor.model.texture_sets)
    for (const model::CanvasLayer& layer : set.layers)
      for (const model::DomainStorage& storage : layer.domain_storages)
        if (const model::CanvasStorage* canvas = storage.canvas_storage()) out.layer_canvases += canvas_bytes(*canvas);
  for (const PanelViewState& view : editor.panel_view_states) {
    out.display_textures += held_bytes(view.uv_buffer) + held_bytes(view.material_buffer);
    // The G-buffer targets are made at the render size of the buffers once a frame is drawn.
    const auto [w, h] = view.buffer_size;
    // Widened before multiplying so large targets do not overflow 32 bits; 1920 x 1080 x 20 gives
    // 41,472,000 bytes.
    if (w > 0 && h > 0) out.display_textures += std::uint64_t(w) * std::uint64_t(h) * kGbufferBytesPerPixel;
    for (const ToolBlitView& target : view.tool_blit_targets) {
      out.tool_blit_records += held_bytes(target.pixels);
      for (const model::CanvasStorage& canvas : target.canvases) out.tool_blit_records += canvas_bytes(canvas);
    }
  }
  return out;
}

// A megabyte here is 10^6 bytes, so 41,472,000 prints as 41.5 MB.
std::string memory_breakdown_line(const MemoryBreakdown& b) {
  return fmt::format("[memory] layer canvases: {:.1f} MB, display textures: {:.1f} MB, tool blit records: {:.1f} MB\n",
                     double(b.layer_canvases) / 1e6, double(b.display_textures) / 1e6,
                     double(b.tool_blit_records) / 1e6);
}

}  // namespace orvel
