#pragma once

// The layer's texels as the surface holds them: per texel, the triangle that covers it and the
// surface position at its centre, made in tiles as a stroke's dabs reach the triangles. With
// it a dab on a curved mesh of many small triangles is painted a row of texels at a time, each
// texel's distance from the dab taken from its own position, as a plane's rows are, rather
// than a short span per triangle.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "core/state/tool/brush_pass.h"

namespace orvel {

class DabTexelEllipse;

struct TexelSurfaceMap {
  static constexpr std::uint32_t kTileShift = 6;
  static constexpr std::uint32_t kTile = 1u << kTileShift;  // a tile is 64 x 64 texels
  static constexpr std::uint32_t kTileTexels = kTile * kTile;
  static constexpr std::uint32_t kNone = UINT32_MAX;        // no mapped triangle covers the texel
  static constexpr std::uint32_t kShared = UINT32_MAX - 1;  // two or more do
  // The most tiles a stroke keeps, 64 KiB each: 128 MiB, half a 4096² layer. The triangles a
  // full map cannot take are painted one by one.
  static constexpr std::size_t kMostTiles = 2048;

  // Texels row by row, each array aligned for the eight-lane loop.
  struct Tile {
    alignas(32) std::uint32_t triangle[kTileTexels];
    alignas(32) float x[kTileTexels];
    alignas(32) float y[kTileTexels];
    alignas(32) float z[kTileTexels];
  };

  // What the map knows of an expanded triangle.
  enum class Triangle : std::uint8_t {
    Unmapped,
    Mapped,  // each of its texels holds it and its position
    Alone,   // painted one by one: off the layer, degenerate, sharing texels, or the map was full
  };

  TexelSurfaceMap(std::uint32_t width, std::uint32_t height, std::size_t triangles);

  // Maps triangle t of `g` unless the map has: its texels take it and their positions, or it
  // is marked Alone (with any triangle it shares a texel with).
  void map(const StrokeGeometry& g, std::uint32_t t);

  const Tile* tile(std::uint32_t tx, std::uint32_t ty) const { return tiles[std::size_t{ty} * tiles_x + tx].get(); }

  std::uint32_t width, height, tiles_x, tiles_y;
  std::vector<std::unique_ptr<Tile>> tiles;
  std::size_t tiles_made = 0;
  std::vector<Triangle> triangles;

  // One dab's scratch, kept so that dabs allocate only while it grows. `kept`: a bit per
  // expanded triangle painted through the map (the bit past the last never set, for the
  // texels of no triangle); per tile the dab reaches, its slot: per row the columns [lo, hi)
  // the dab's triangles may cover.
  struct Slot {
    std::uint32_t tx, ty;
    std::uint8_t lo[kTile], hi[kTile];
  };
  std::vector<std::uint32_t> kept;
  std::vector<std::int32_t> slot_of;  // per tile: its slot in `slots`, or -1
  std::vector<Slot> slots;
};

}  // namespace orvel
