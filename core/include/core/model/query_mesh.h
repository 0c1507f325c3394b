#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/model/surface.h"
#include "mathlib/vec.h"

namespace orvel::model {

// The query triangles whose source triangle is visible, in their order, indexed 0, 1, 2, ...
struct VisibleQueryTriangles {
  std::vector<Vec3> positions;
  std::vector<std::uint32_t> indices;
  std::vector<Vec2> uvs;
  std::vector<std::uint32_t> triangle_map;
};

// Keeps the triangles (three positions and UVs each, one `triangle_map` entry each) whose
// source triangle's visibility byte is not 0. A source triangle without a state is hidden.
VisibleQueryTriangles drop_hidden_triangles(std::span<const Vec3> positions,
                                            std::span<const Vec2> uvs,
                                            std::span<const std::uint32_t> triangle_map,
                                            std::span<const TriangleState> states);

}  // namespace orvel::model
