#pragma once
// The plain pictures the interface and the reference board draw: reference images, asset
// thumbnails, converted asset images and brush previews. Their textures are made lazily by the
// frame preparation and kept until the source changes or the device goes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "core/model/reference.h"
#include "core/state/asset/asset_cache.h"
#include "core/state/asset/asset_thumbnails.h"
#include "core/state/tool_preset.h"

namespace orvel {

class ViewportGpu;

inline constexpr std::uint32_t kReferenceThumbnailSide = 64;

// The pixel list index that thumbnail pixel (column, row) of a W x H reference shows, the
// scaling done in 32-bit float and the index limited to the list's last pixel.
std::size_t reference_thumbnail_source(std::uint32_t column, std::uint32_t row, std::uint32_t width,
                                       std::uint32_t height, std::size_t pixel_count);

// Four vertices (x, y, u, v) of the reference's quad in board units: top left, top right,
// bottom left, bottom right.
using ReferenceVertices = std::array<float, 16>;
ReferenceVertices reference_image_vertices(const model::ImageReference& reference);

// Whether the reference can have a texture: a non-zero size and one pixel per texel.
bool reference_has_image(const model::ImageReference& reference);

// A colour channel as a byte: clamped to [0, 1] (NaN gives 0), scaled to 255 and truncated.
std::uint8_t asset_channel_byte(float value);

// The whole image as RGBA8 rows, in a buffer that is written once and never cleared first.
std::unique_ptr<std::uint8_t[]> asset_image_rgba8(const AssetImage& image);

// The steps of the frame preparation that give these pictures their textures.
void sync_reference_textures(model::ReferencesContainer& references, ViewportGpu& gpu);
void sync_asset_thumbnail_textures(AssetThumbnails& thumbnails, ViewportGpu& gpu);
// An image with a side past `max_side` (the device's limit, when known) is left
// without a texture before any conversion.
void sync_asset_cache_textures(AssetCache& cache, ViewportGpu& gpu, std::optional<std::uint32_t> max_side);
void sync_brush_preview_textures(std::span<const SharedToolPreset> presets, ViewportGpu& gpu);

// Drops every texture of these caches; brush previews are marked changed so that the next
// preparation uploads them again.
void release_texture_caches(model::ReferencesContainer& references, AssetThumbnails& thumbnails, AssetCache& cache,
                            std::span<const SharedToolPreset> presets);

}  // namespace orvel
