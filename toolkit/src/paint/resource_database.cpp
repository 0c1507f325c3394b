/*
 * Owns the GPU side of the toolkit's shared resources: the text atlas, the icon glyph atlases and
 * the colour chart pipelines. A prepare call creates what does not exist yet, records uploads of
 * changed atlas cells on the encoder and rebuilds the glyph bind group when a texture may have
 * been replaced. Chart pipelines are built one kind at a time, after the general preparation has
 * made their layouts, and drawing skips a chart whose pipeline is not there. Releasing drops the
 * GPU objects, and the next preparation builds them again.
 */
#include "toolkit/resource_database.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "base/fatal.h"
#include "gpu/gpu_resources.h"
#include "shaders/shaders.h"
#include "toolkit/painter.h"
#include "toolkit/shape_buffer.h"
#include "webgpu/premultiplied_pipeline.h"
#include "webgpu/webgpu.h"

namespace orvel {
namespace {

const webgpu::Procs& api() { return webgpu::wgpu(); }

webgpu::Texture create_r8_texture(const webgpu::Device& device, std::string_view label,
                                  std::uint32_t width, std::uint32_t height, WGPUTextureUsage usage) {
  WGPUTextureDescriptor descriptor{};
  descriptor.label = webgpu::string_view(label);
  descriptor.usage = usage;
  descriptor.dimension = WGPUTextureDimension_2D;
  descriptor.size = {width, height, 1};
  descriptor.format = WGPUTextureFormat_R8Unorm;
  descriptor.mipLevelCount = 1;
  descriptor.sampleCount = 1;
  return webgpu::Texture(api().DeviceCreateTexture(device.get(), &descriptor));
}

// Copies staged rows (`pitch` bytes apart) into a texture region.
void copy_rows(const webgpu::CommandEncoder& encoder, WGPUBuffer staging, std::uint32_t pitch,
               WGPUTexture texture, std::uint32_t x, std::uint32_t y, std::uint32_t width,
               std::uint32_t height) {
  WGPUTexelCopyBufferInfo source{};
  source.layout.offset = 0;
  // WebGPU requires bytesPerRow to be a multiple of 256 in buffer-to-texture copies, so callers
  // must pass a padded pitch, not the row width.
  source.layout.bytesPerRow = pitch;
  source.layout.rowsPerImage = height;
  source.buffer = staging;
  WGPUTexelCopyTextureInfo destination{};
  destination.texture = texture;
  destination.mipLevel = 0;
  destination.origin = {x, y, 0};
  destination.aspect = WGPUTextureAspect_All;
  const WGPUExtent3D extent{width, height, 1};
  api().CommandEncoderCopyBufferToTexture(encoder.get(), &source, &destination, &extent);
}

webgpu::Buffer staging_buffer(const webgpu::Device& device, std::string_view label, std::uint64_t size) {
  // The buffer is first written and then read by the texture copy, so it needs both usages.
  return webgpu::create_buffer(device, label, WGPUBufferUsage_CopySrc | WGPUBufferUsage_CopyDst, size);
}

shaders::ChartText chart_text(ColorChartKind kind) {
  switch (kind) {
    case ColorChartKind::HsvSquare: return shaders::ChartText::HsvSquare;
    case ColorChartKind::HslSquare: return shaders::ChartText::HslSquare;
    case ColorChartKind::SvSquare: return shaders::ChartText::SvSquare;
    case ColorChartKind::SlSquare: return shaders::ChartText::SlSquare;
    case ColorChartKind::HsvDisc: return shaders::ChartText::HsvDisc;
    case ColorChartKind::HslDisc: return shaders::ChartText::HslDisc;
    case ColorChartKind::HRing: return shaders::ChartText::HRing;
    // The remaining kinds share one shader text, and with it one module in prepare_chart.
    default: return shaders::ChartText::Bars;
  }
}

// Makes only the layouts and notes the target format. The pipelines stay empty until prepare_chart
// fills them.
ChartPipelines create_chart_layouts(const webgpu::Device& device, WGPUTextureFormat format) {
  ChartPipelines set;
  WGPUBindGroupLayoutEntry viewport_entry{};
  viewport_entry.binding = 0;
  viewport_entry.visibility = WGPUShaderStage_Vertex | WGPUShaderStage_Fragment;
  viewport_entry.buffer.type = WGPUBufferBindingType_Uniform;
  viewport_entry.buffer.hasDynamicOffset = false;
  WGPUBindGroupLayoutDescriptor viewport_descriptor{};
  viewport_descriptor.label = webgpu::string_view("toolkit::widget::property::color::chart::viewport_layout");
  viewport_descriptor.entryCount = 1;
  viewport_descriptor.entries = &viewport_entry;
  set.viewport_layout = webgpu::BindGroupLayout(api().DeviceCreateBindGroupLayout(device.get(), &viewport_descriptor));
  set.shapes_layout =
      create_shape_buffer_layout(device, "toolkit::widget::property::color::chart::shapes_layout");

  // The position in this array is the group number: the viewport is group 0 and the shapes are
  // group 1. draw_color_chart relies on this order.
  WGPUBindGroupLayout layouts[2] = {set.viewport_layout.get(), set.shapes_layout.get()};
  WGPUPipelineLayoutDescriptor layout_descriptor{};
  layout_descriptor.label = webgpu::string_view("toolkit::widget::property::color::chart::pipeline_layout");
  layout_descriptor.bindGroupLayoutCount = 2;
  layout_descriptor.bindGroupLayouts = layouts;
  set.pipeline_layout = webgpu::PipelineLayout(api().DeviceCreatePipelineLayout(device.get(), &layout_descriptor));
  set.format = format;
  return set;
}

}  // namespace

// Sets only group 0. The pipeline layout has two groups, so the caller must have bound the shapes
// as group 1 on this pass. Until the pipeline and the viewport group exist, nothing is drawn.
void draw_color_chart(ColorChartKind kind, const ResourceDatabase& resources,
                      WGPURenderPassEncoder pass, std::uint32_t shape_index) {
  if (!resources.chart_pipelines || !resources.chart_viewport_bind_group) return;
  const webgpu::RenderPipeline& pipeline = resources.chart_pipelines->pipelines[static_cast<std::size_t>(kind)];
  if (!pipeline) return;
  api().RenderPassEncoderSetPipeline(pass, pipeline.get());
  api().RenderPassEncoderSetBindGroup(pass, 0, resources.chart_viewport_bind_group.get(), 0, nullptr);
  // Six vertices make one instance, and the shape index goes in as the first instance, so the
  // shader can tell from the instance index which shape to read.
  api().RenderPassEncoderDraw(pass, 6, 1, 0, shape_index);
}

// Appends the raw handle values of the pipeline and the viewport group. A key taken while the
// pipeline is still null thus differs from one taken after it was created. The bytes identify
// objects only within this process.
bool ColorChartRenderer::picture_key(const ResourceDatabase& resources, std::vector<std::byte>& key) {
  const WGPURenderPipeline pipeline =
      resources.chart_pipelines ? resources.chart_pipelines->pipelines[static_cast<std::size_t>(kind)].get() : nullptr;
  const WGPUBindGroup viewport = resources.chart_viewport_bind_group.get();
  const auto* p = reinterpret_cast<const std::byte*>(&pipeline);
  key.insert(key.end(), p, p + sizeof pipeline);
  const auto* v = reinterpret_cast<const std::byte*>(&viewport);
  key.insert(key.end(), v, v + sizeof viewport);
  return true;
}

void ResourceDatabase::prepare_chart(ColorChartKind kind, GpuResources& gpu) {
  const auto index = static_cast<std::size_t>(kind);
  // Does nothing before prepare() has made the layouts, or again after release(). A pipeline that
  // already exists is kept, so repeated calls are cheap.
  if (!chart_pipelines || index >= kColorChartKindCount || chart_pipelines->pipelines[index]) return;
  ChartPipelines& set = *chart_pipelines;
  const shaders::ChartText text = chart_text(kind);
  const std::string label = color_chart_pipeline_label(kind);
  webgpu::ShaderModule& module = set.modules[static_cast<std::size_t>(text)];
  // Kinds with the same shader text find the module made for the first of them; only the entry
  // point names below tell them apart.
  if (!module) module = webgpu::create_wgsl_module(gpu.device(), label, shaders::chart(text));
  const std::string name = color_chart_name(kind);
  const std::string vs = "vs_" + name + "_chart", fs = "fs_" + name + "_chart";
  set.pipelines[index] =
      webgpu::create_premultiplied_pipeline(gpu.device(), set.pipeline_layout.get(), module.get(), vs, fs, set.format, label);
}

void ResourceDatabase::prepare(GpuResources& gpu, const webgpu::CommandEncoder& encoder) {
  const webgpu::Device& device = gpu.device();
  const WGPULimits& limits = gpu.limits();
  bool rebuild = false;

  // Runs once until release(). The surface format is read here and goes into each chart pipeline
  // made later, and the bind group keeps the viewport buffer it was given.
  if (!chart_pipelines) {
    chart_pipelines = create_chart_layouts(device, gpu.surface_config().format);
    WGPUBindGroupEntry entry{};
    entry.binding = 0;
    entry.buffer = gpu.viewport_definition_buffer().get();
    entry.size = WGPU_WHOLE_SIZE;
    WGPUBindGroupDescriptor descriptor{};
    descriptor.label = webgpu::string_view("toolkit::widget::property::color::viewport_bind_group");
    descriptor.layout = chart_pipelines->viewport_layout.get();
    descriptor.entryCount = 1;
    descriptor.entries = &entry;
    chart_viewport_bind_group = webgpu::BindGroup(api().DeviceCreateBindGroup(device.get(), &descriptor));
  }

  if (!glyph_atlas_bind_group_layout) {
    // One entry more than there are glyph atlases, because the text atlas takes binding 0. With
    // two glyph atlases the bindings are 0, 1 and 2. The count is fixed when the layout is made.
    std::vector<WGPUBindGroupLayoutEntry> entries(glyph_atlases.size() + 1);
    for (std::uint32_t i = 0; i < entries.size(); ++i) {
      entries[i].binding = i;
      entries[i].visibility = WGPUShaderStage_Fragment;
      entries[i].texture.sampleType = WGPUTextureSampleType_UnfilterableFloat;
      entries[i].texture.viewDimension = WGPUTextureViewDimension_2D;
      entries[i].texture.multisampled = false;
    }
    WGPUBindGroupLayoutDescriptor descriptor{};
    descriptor.label = webgpu::string_view(kGlyphLayoutLabel);
    descriptor.entryCount = entries.size();
    descriptor.entries = entries.data();
    glyph_atlas_bind_group_layout =
        webgpu::BindGroupLayout(api().DeviceCreateBindGroupLayout(device.get(), &descriptor));
  }

  {
    auto atlas = text_atlas.borrow_mut();
    // The device limits must reach the atlas before its size is read for the texture.
    if (!atlas->limits_applied()) {
      atlas->apply_device_limits(limits.maxTextureDimension2D, limits.maxBufferSize);
    }
    const std::array<std::uint32_t, 2> size{atlas->width(), atlas->height()};
    std::vector<AtlasRect> rects;
    if (!text_atlas_texture || text_atlas_texture_size != size) {
      if (std::max(size[0], size[1]) > limits.maxTextureDimension2D) {
        fatal("text atlas exceeds enabled device limits");
      }
      text_atlas_texture = create_r8_texture(device, kTextAtlasTextureLabel, size[0], size[1],
                                             WGPUTextureUsage_CopyDst | WGPUTextureUsage_TextureBinding);
      text_atlas_texture_size = size;
      // A new texture holds none of the earlier texels, so this call passes true where the branch
      // for a kept texture passes false. The bind group still views the old texture, hence the
      // rebuild.
      rects = atlas->take_pending_uploads(true);
      rebuild = true;
    } else {
      rects = atlas->take_pending_uploads(false);
    }
    for (const AtlasRect& rect : rects) {
      if (rect.width == 0 || rect.height == 0) continue;
      const std::uint32_t pitch = TextAtlas::upload_pitch(rect.width);
      const std::uint64_t bytes = std::uint64_t(pitch) * rect.height;
      // The staging buffer is replaced only when a rectangle needs more room than it has, and is
      // otherwise reused.
      if (!text_atlas_staging || text_atlas_staging_size < bytes) {
        text_atlas_staging_size = TextAtlas::staging_buffer_size(bytes, limits.maxBufferSize);
        text_atlas_staging = staging_buffer(device, "toolkit::text_atlas_staging", text_atlas_staging_size);
      }
      std::vector<std::uint8_t> staged(bytes);
      atlas->stage_rows(rect, staged);
      // One staging buffer serves all rectangles in turn, so each upload must be followed by its
      // own copy before the next one overwrites the bytes.
      upload_padded_buffer(gpu, encoder, text_atlas_staging.get(), 0, std::as_bytes(std::span(staged)));
      copy_rows(encoder, text_atlas_staging.get(), pitch, text_atlas_texture.get(), rect.x, rect.y,
                rect.width, rect.height);
    }
  }

  for (auto& cell : glyph_atlases) {
    auto atlas = cell->borrow_mut();
    if (!atlas->dirty) continue;
    rebuild = true;
    const std::uint32_t k = atlas->glyph_size;
    const std::uint32_t columns = atlas->cells_per_row;
    // The cell positions below divide by this number.
    if (columns == 0) fatal("glyph atlas has no columns");
    const std::array<std::uint32_t, 2> size{atlas->texture_width(), atlas->texture_height()};
    if (!atlas->texture || atlas->texture_size != size) {
      webgpu::Texture texture = create_r8_texture(
          device, GlyphAtlas::kTextureLabel, size[0], size[1],
          WGPUTextureUsage_CopySrc | WGPUTextureUsage_CopyDst | WGPUTextureUsage_TextureBinding);
      // The new texture starts empty, so the old contents are copied on the GPU, which is why
      // these textures also have CopySrc usage. The extent is the smaller of both sizes, as a copy
      // must fit source and destination: from 64 by 64 to 64 by 128 it is 64 by 64. Copied cells
      // stay in the right place only while cells_per_row is unchanged.
      if (atlas->texture && atlas->texture_size[0] != 0) {
        // Cells already uploaded survive the growth.
        WGPUTexelCopyTextureInfo from{};
        from.texture = atlas->texture.get();
        from.aspect = WGPUTextureAspect_All;
        WGPUTexelCopyTextureInfo to{};
        to.texture = texture.get();
        to.aspect = WGPUTextureAspect_All;
        const WGPUExtent3D extent{std::min(size[0], atlas->texture_size[0]),
                                  std::min(size[1], atlas->texture_size[1]), 1};
        api().CommandEncoderCopyTextureToTexture(encoder.get(), &from, &to, &extent);
      }
      atlas->texture = std::move(texture);
      atlas->texture_size = size;
    }
    // Rounds the row up to the next multiple of 256: a cell of 24 gives 256, one of 256 stays 256,
    // and one of 300 gives 512.
    const std::uint32_t pitch = ((k + 255) / 256) * 256;
    const std::uint64_t bytes = std::uint64_t(pitch) * k;
    std::vector<std::uint8_t> staged(bytes);
    for (std::size_t i = 0; i < atlas->entries.size(); ++i) {
      IconEntry& entry = atlas->entries[i];
      // A bitmap is present only until it has been uploaded; the reset at the end of this loop
      // marks the cell as done and frees its memory.
      if (!entry.bitmap) continue;
      std::fill(staged.begin(), staged.end(), 0);
      for (std::uint32_t row = 0; row < k; ++row) {
        // Bitmap rows are packed at k bytes and staged rows lie pitch bytes apart, so they are
        // copied one by one. The bitmap must hold k * k bytes.
        std::memcpy(staged.data() + std::size_t(row) * pitch, entry.bitmap->data() + std::size_t(row) * k, k);
      }
      if (!atlas->staging_buffer || atlas->staging_size < bytes) {
        atlas->staging_buffer = staging_buffer(device, GlyphAtlas::kStagingLabel, bytes);
        atlas->staging_size = bytes;
      }
      if (!atlas->staging_buffer) fatal("Staging buffer should exist");
      upload_padded_buffer(gpu, encoder, atlas->staging_buffer.get(), 0, std::as_bytes(std::span(staged)));
      // Cells fill the texture row by row in entry order. With 8 columns and k = 24, entry 10 lies
      // in column 2 of row 1, at x = 48 and y = 24. Entries must therefore keep their index once
      // uploaded.
      const std::uint32_t x = static_cast<std::uint32_t>(i % columns) * k;
      const std::uint32_t y = static_cast<std::uint32_t>(i / columns) * k;
      copy_rows(encoder, atlas->staging_buffer.get(), pitch, atlas->texture.get(), x, y, k, k);
      entry.bitmap.reset();
    }
    // A clean atlas is skipped altogether, so whoever adds a bitmap later must set the flag again.
    atlas->dirty = false;
  }

  if (rebuild && glyph_atlas_bind_group_layout) {
    std::vector<webgpu::TextureView> views;
    // A bind group keeps the views it was made with, so a replaced texture needs a new group. The
    // order must match the layout: first the text atlas, then the glyph atlases in their stored
    // order.
    if (text_atlas_texture) views.push_back(webgpu::create_default_view(text_atlas_texture));
    for (auto& cell : glyph_atlases) {
      auto atlas = cell->borrow();
      if (atlas->texture) views.push_back(webgpu::create_default_view(atlas->texture));
    }
    std::vector<WGPUBindGroupEntry> entries(views.size());
    for (std::uint32_t i = 0; i < views.size(); ++i) {
      entries[i].binding = i;
      entries[i].textureView = views[i].get();
    }
    WGPUBindGroupDescriptor descriptor{};
    descriptor.label = webgpu::string_view(kGlyphBindGroupLabel);
    descriptor.layout = glyph_atlas_bind_group_layout.get();
    descriptor.entryCount = entries.size();
    descriptor.entries = entries.data();
    glyph_atlas_bind_group = webgpu::BindGroup(api().DeviceCreateBindGroup(device.get(), &descriptor));
  }
}

// Sizes are cleared together with their handles, so the checks in prepare() see nothing to reuse.
// The text atlas also forgets its limits, so that those of the next device are applied to it.
void ResourceDatabase::release() {
  chart_pipelines.reset();
  chart_viewport_bind_group = {};
  glyph_atlas_bind_group = {};
  glyph_atlas_bind_group_layout = {};
  text_atlas_texture = {};
  text_atlas_texture_size = {};
  text_atlas_staging = {};
  text_atlas_staging_size = 0;
  text_atlas.borrow_mut()->forget_device_limits();
  for (auto& cell : glyph_atlases) cell->borrow_mut()->release();
}

}  // namespace orvel
