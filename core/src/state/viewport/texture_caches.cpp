/*
 * Builds the GPU textures for reference images, asset thumbnails, cached asset images and brush
 * previews out of pixels held in CPU memory, and drops them again on request. The sync functions
 * skip what already has its texture, except that a brush preview is uploaded again whenever its
 * changed flag is set, so repeated calls do little work. The release function empties the same
 * texture slots and raises the brush flags, which lets a later sync rebuild from whatever pixels
 * are still held.
 */
#include "core/state/viewport/texture_caches.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "core/state/tool/tool_state.h"
#include "core/state/viewport/viewport_sync.h"

namespace orvel {
namespace {

static_assert(sizeof(model::U8Color) == 4, "reference pixels are uploaded as they lie");

// The span borrows the vector's storage, so it is valid only until the vector is resized or
// destroyed. The factor 4 rests on the size assertion above.
std::span<const std::uint8_t> pixel_bytes(const std::vector<model::U8Color>& pixels) {
  return {reinterpret_cast<const std::uint8_t*>(pixels.data()), pixels.size() * 4};
}

// The paint brush and the eraser carry a preview.
const BrushSettings* brush_of(const ToolState& tool) {
  if (tool.variant() == ToolVariant::PaintBrush) return &tool.get<ToolVariant::PaintBrush>();
  if (tool.variant() == ToolVariant::Eraser) return &tool.get<ToolVariant::Eraser>();
  return nullptr;
}

// Runs `f` on the preview of every brush preset whose locks can be taken.
template <class F>
void for_each_brush_preview(std::span<const SharedToolPreset> presets, F&& f) {
  for (const SharedToolPreset& shared : presets) {
    if (!shared) continue;
    auto preset = shared->read();
    if (!preset) continue;
    const BrushSettings* brush = brush_of(preset.value()->tool);
    if (!brush || !brush->preview) continue;
    auto guard = brush->preview->read();
    if (!guard) continue;
    // Both read guards are still held while `f` runs, so `f` must not try to write-lock the preset
    // or its preview.
    f(**guard);
  }
}

}  // namespace

// Scales a thumbnail texel to the source image and drops the fraction, giving a row-major pixel
// index. For a 200x100 image, the texel halfway along both sides maps to column 100 and row 50, so
// the index is 100 + 200 * 50 = 10100.
std::size_t reference_thumbnail_source(std::uint32_t column, std::uint32_t row, std::uint32_t width,
                                       std::uint32_t height, std::size_t pixel_count) {
  const auto side = static_cast<float>(kReferenceThumbnailSide);
  const auto source_row = static_cast<std::uint32_t>(static_cast<float>(row) * static_cast<float>(height) / side);
  const auto source_column =
      static_cast<std::uint32_t>(static_cast<float>(column) * static_cast<float>(width) / side);
  const std::size_t index = std::size_t{source_column} + std::size_t{width} * source_row;
  // The clamp keeps the index inside the pixel list if float rounding or a short list would push
  // it out. An empty list also yields 0, so callers must rule that case out before indexing.
  return pixel_count == 0 ? 0 : std::min(index, pixel_count - 1);
}

// Four corners of x, y, u, v in the order (x0,y0), (x1,y0), (x0,y1), (x1,y1), with uv (0,0) at the
// position itself. Position (10,20), scale 2 and resolution 100x50 give the far corner (210,120).
ReferenceVertices reference_image_vertices(const model::ImageReference& reference) {
  const float x0 = reference.position[0], y0 = reference.position[1];
  const float x1 = x0 + reference.scale * static_cast<float>(reference.resolution[0]);
  const float y1 = y0 + reference.scale * static_cast<float>(reference.resolution[1]);
  return {x0, y0, 0, 0, x1, y0, 1, 0, x0, y1, 0, 1, x1, y1, 1, 1};
}

bool reference_has_image(const model::ImageReference& reference) {
  // The sides are widened to 64 bits before multiplying: in 32 bits 65536 * 65536 would wrap to 0
  // and could match an empty pixel list.
  const std::uint64_t w = reference.resolution[0], h = reference.resolution[1];
  return w != 0 && h != 0 && reference.pixels.size() == w * h;
}

// Clamps to 0..1 and truncates instead of rounding: 0.5 gives 127.5 and so 127, while 1.0 and
// anything above give 255.
std::uint8_t asset_channel_byte(float value) {
  if (!(value > 0.0f)) return 0;  // NaN too
  return static_cast<std::uint8_t>(std::min(255.0f, std::min(value, 1.0f) * 255.0f));
}

// Row by row, four bytes per texel. The array starts uninitialised and the loops write each byte
// once. The result carries no length, so the caller works out 4 * width * height itself.
std::unique_ptr<std::uint8_t[]> asset_image_rgba8(const AssetImage& image) {
  const std::size_t count = std::size_t{image.width} * image.height;
  std::unique_ptr<std::uint8_t[]> bytes(new std::uint8_t[count * 4]);
  std::uint8_t* out = bytes.get();
  for (std::uint32_t y = 0; y < image.height; ++y)
    for (std::uint32_t x = 0; x < image.width; ++x) {
      const std::array<float, 4> c = image.texel_rgba(x, y);
      for (float v : c) *out++ = asset_channel_byte(v);
    }
  return bytes;
}

void sync_reference_textures(model::ReferencesContainer& references, ViewportGpu& gpu) {
  constexpr std::uint32_t side = kReferenceThumbnailSide;
  for (model::ImageReference& reference : references.images) {
    auto slot = reference.gpu_cache.cell().borrow_mut();
    // A filled slot is left alone, so this function picks up new pixels or a new placement only
    // after the slot has been cleared.
    if (*slot) continue;
    // Without an image of the stated size there is nothing to show; no empty texture is made.
    if (!reference_has_image(reference)) continue;
    const std::uint32_t w = reference.resolution[0], h = reference.resolution[1];
    std::array<model::U8Color, side * side> thumbnail;  // every pixel written below
    for (std::uint32_t r = 0; r < side; ++r)
      for (std::uint32_t c = 0; c < side; ++c)
        thumbnail[std::size_t{r} * side + c] = reference.pixels[reference_thumbnail_source(c, r, w, h, reference.pixels.size())];
    const std::span<const std::uint8_t> thumbnail_bytes(reinterpret_cast<const std::uint8_t*>(thumbnail.data()),
                                                        thumbnail.size() * 4);
    *slot = gpu.create_reference_cache(pixel_bytes(reference.pixels), w, h, thumbnail_bytes,
                                       reference_image_vertices(reference));
  }
}

void sync_asset_thumbnail_textures(AssetThumbnails& thumbnails, ViewportGpu& gpu) {
  thumbnails.drain_finished();
  WaitingThumbnails& waiting = *thumbnails.waiting_pixels();
  // Held through the uploads below, so other users of this mutex wait until the whole pass is
  // done.
  std::lock_guard lock(waiting.mutex);
  auto textures = thumbnails.textures().borrow_mut();
  for (auto it = waiting.pixels.begin(); it != waiting.pixels.end();) {
    // Pixels for a key that has its texture wait untouched; the key keeps its first texture.
    if (textures->contains(it->first)) {
      ++it;
      continue;
    }
    const std::optional<ThumbnailPixels>& pixels = it->second;
    if (pixels && pixels->size() == std::size_t{4} * kThumbnailSide * kThumbnailSide) {
      if (SharedTexture made = gpu.create_rgba_texture(*pixels, kThumbnailSide, kThumbnailSide))
        textures->emplace(it->first, std::move(made));
    }
    // The entry goes whether or not a texture was made: absent pixels, a wrong byte count and a
    // failed creation are all dropped here, not tried again.
    it = waiting.pixels.erase(it);
  }
}

void sync_asset_cache_textures(AssetCache& cache, ViewportGpu& gpu, std::optional<std::uint32_t> max_side) {
  auto entries = cache.entries().borrow_mut();
  for (AssetCache::Entry& entry : *entries) {
    if (entry.texture || !entry.image) continue;
    const AssetImage& image = *entry.image;
    // An image without texels gets no texture at all.
    if (image.width == 0 || image.height == 0) continue;
    // Without `max_side` there is no limit. An image over it in either direction stays without a
    // texture and is looked at again on the next call.
    if (max_side && (image.width > *max_side || image.height > *max_side)) continue;
    const std::unique_ptr<std::uint8_t[]> bytes = asset_image_rgba8(image);
    entry.texture = gpu.create_asset_texture(
        std::span<const std::uint8_t>(bytes.get(), std::size_t{4} * image.width * image.height), image.width,
        image.height);
  }
}

void sync_brush_preview_textures(std::span<const SharedToolPreset> presets, ViewportGpu& gpu) {
  for_each_brush_preview(presets, [&](const BrushPreview& preview) {
    // An emptied preview is skipped, flag and all: the texture keeps the last image.
    if (!preview.present()) return;
    const std::uint32_t w = preview.width, h = preview.height;
    if (preview.pixels.size() != std::size_t{w} * h) return;
    // The flag is taken only after the size check, so a preview whose pixels do not match its size
    // keeps the flag and is tried again later.
    if (!preview.changed.exchange(false)) return;
    auto texture = preview.texture.borrow_mut();
    // A texture of the same size is overwritten in place; any other size needs a new one, and the
    // old handle is dropped before that is made.
    if (*texture && (*texture)->width == w && (*texture)->height == h) {
      gpu.write_coverage_texture(**texture, preview.pixels);
    } else {
      texture->reset();
      *texture = gpu.create_coverage_texture(preview.pixels, w, h);
    }
  });
}

void release_texture_caches(model::ReferencesContainer& references, AssetThumbnails& thumbnails, AssetCache& cache,
                            std::span<const SharedToolPreset> presets) {
  for (model::ImageReference& reference : references.images) reference.gpu_cache.clear();
  // Uploaded thumbnail pixels were erased from the waiting map, so these textures return only once
  // pixels for their keys wait again.
  thumbnails.textures().borrow_mut()->clear();
  for (AssetCache::Entry& entry : *cache.entries().borrow_mut()) entry.texture.reset();
  for_each_brush_preview(presets, [](const BrushPreview& preview) {
    preview.texture.borrow_mut()->reset();
    // Without the flag the next sync would return early and the preview would stay without a
    // texture.
    preview.changed.store(true);
  });
}

}  // namespace orvel
