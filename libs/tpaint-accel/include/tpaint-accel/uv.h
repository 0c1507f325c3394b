#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "mathlib/vec.h"

namespace orvel {

// One step of a padding fan: the fan's centre and a direction of unit length.
struct FanSample {
  Vec2 position;
  Vec2 direction;
};

// The fan from `start` to `end` around `point`, in steps of at most 15 degrees and at least
// two steps (n + 1 samples; the first has direction `start`).
std::vector<FanSample> subdivide_corner_fan(Vec2 point, Vec2 start, Vec2 end);

enum class PaddingCornerKind : std::uint8_t { Miter, Fan };

// How the padding band closes around one boundary vertex.
struct PaddingCorner {
  PaddingCornerKind kind = PaddingCornerKind::Miter;
  Vec2 normal_in;
  Vec2 normal_out;
  Vec2 offset;  // miter only: where the outer vertex sits, in units of the padding width
};

// The corner between a boundary edge with outward normal `normal_in` and the next one with
// `normal_out`: a miter (bisector, at most twice the width away) unless the boundary turns
// by more than 60 degrees the negative way, then a fan.
PaddingCorner classify_padding_corner(Vec2 normal_in, Vec2 normal_out);

// The outward unit normal of the boundary edge from `from` to `to`, for a loop whose
// orientation sign is `sign` (+1 or -1); (0, 0) for an edge of (almost) zero length.
Vec2 padding_edge_normal(Vec2 from, Vec2 to, float sign);

// The orientation sign of a boundary loop given the UVs of the face beside its first
// record, in ring order: -1 when the face's signed UV area is zero or more, +1 otherwise.
float padding_orientation_sign(std::span<const Vec2> face_uvs);

// Appends `source_triangle` when `face_index` equals the map's length; otherwise logs the
// mismatch and appends nothing. True on success.
bool append_triangle_map_entry(std::vector<std::uint32_t>& triangle_map, std::uint32_t face_index,
                               std::uint32_t source_triangle);

}  // namespace orvel
