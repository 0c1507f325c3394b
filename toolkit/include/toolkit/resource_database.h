#pragma once
// The toolkit's shared drawing resources: display scale, fonts, the text atlas, the icon glyph
// atlases and the GPU objects behind them. One per application driver; UI thread only.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "base/borrow_cell.h"
#include "toolkit/color_chart.h"
#include "toolkit/font_set.h"
#include "toolkit/glyph_atlas.h"
#include "toolkit/text_atlas.h"
#include "webgpu/handles.h"

namespace orvel {

class GpuResources;

// The 23 chart pipelines in kind order and the two chart bind group layouts. Compiling a
// pipeline's WGSL is the slow part of start-up on a software device, so each pipeline is made
// when its chart is first drawn, and the eight shader texts are compiled once each.
struct ChartPipelines {
  std::array<webgpu::RenderPipeline, kColorChartKindCount> pipelines;
  webgpu::BindGroupLayout viewport_layout;
  webgpu::BindGroupLayout shapes_layout;
  webgpu::PipelineLayout pipeline_layout;
  std::array<webgpu::ShaderModule, 8> modules;  // by shader text
  WGPUTextureFormat format = WGPUTextureFormat_Undefined;
};

struct ResourceDatabase {
  static constexpr std::string_view kGlyphLayoutLabel =
      "toolkit::core::resources::glyph_atlas::bind_group_layout";
  static constexpr std::string_view kGlyphBindGroupLabel =
      "toolkit::core::resources::glyph_atlas::bind_group";
  static constexpr std::string_view kTextAtlasTextureLabel = "toolkit::text_atlas";

  webgpu::BindGroupLayout glyph_atlas_bind_group_layout;
  webgpu::BindGroup glyph_atlas_bind_group;
  std::optional<ChartPipelines> chart_pipelines;
  webgpu::BindGroup chart_viewport_bind_group;
  float display_scale = 1.0f;
  std::vector<FontScale> font_scales;
  // Atlas i is drawn by glyph shapes with atlas index 1 + i and bound at binding 1 + i.
  std::vector<std::unique_ptr<BorrowCell<GlyphAtlas>>> glyph_atlases;
  std::shared_ptr<const FontSet> font_set;
  BorrowCell<TextAtlas> text_atlas;

  // The text atlas texture and the size it was made for.
  webgpu::Texture text_atlas_texture;
  std::array<std::uint32_t, 2> text_atlas_texture_size{};
  webgpu::Buffer text_atlas_staging;
  std::uint64_t text_atlas_staging_size = 0;

  // Creates what is missing and records the atlas uploads of this frame into `encoder`.
  void prepare(GpuResources& gpu, const webgpu::CommandEncoder& encoder);
  // Makes the pipeline of a chart kind unless it exists; before a frame draws that chart.
  void prepare_chart(ColorChartKind kind, GpuResources& gpu);
  // Drops every GPU object and empties the atlases; the next preparation starts over.
  void release();
};

// Draws the chart of a shape (the layer's shape bind group bound as group 1): 6 vertices of
// instance `shape_index`; nothing while the chart pipelines are missing.
void draw_color_chart(ColorChartKind kind, const ResourceDatabase& resources,
                      WGPURenderPassEncoder pass, std::uint32_t shape_index);

}  // namespace orvel
