/*
 * Builds a flat grid of columns x rows vertices at z = 0, centred on the origin, with two
 * triangles per cell. Cells share positions, while UVs, normals and tangents are stored once per
 * triangle corner, in the order of the indices.
 */
#include "core/model/plane_grid.h"

#include <vector>

#include "base/fatal.h"

namespace orvel::model {

TriangleMesh generate_plane_grid_mesh(std::uint32_t columns, std::uint32_t rows, float size) {
  // One column or row would make last_column or last_row zero, and both are divisors below.
  if (columns < 2 || rows < 2) fatal("Plane grid needs at least 2 columns and 2 rows");
  // Put as a negation so that NaN also falls back to 1.
  if (!(size > 0.0f)) size = 1.0f;
  const float last_column = static_cast<float>(columns - 1);
  const float last_row = static_cast<float>(rows - 1);

  std::vector<Vec3f> positions;
  positions.reserve(std::size_t{rows} * columns);
  for (std::uint32_t j = 0; j < rows; ++j) {
    for (std::uint32_t i = 0; i < columns; ++i) {
      // The size stretches y only; x runs from -0.5 to 0.5 whatever it is. Three rows at size 2
      // lie at y = -1, 0 and 1.
      positions.push_back({static_cast<float>(i) / last_column - 0.5f,
                           size * static_cast<float>(j) / last_row - size / 2.0f, 0.0f});
    }
  }

  const std::size_t corners = std::size_t{rows - 1} * (columns - 1) * 6;
  std::vector<std::uint32_t> indices;
  std::vector<Vec2f> uvs;
  indices.reserve(corners);
  uvs.reserve(corners);
  for (std::uint32_t j = 0; j + 1 < rows; ++j) {
    const float v0 = static_cast<float>(j) / last_row;
    const float v1 = static_cast<float>(j + 1) / last_row;
    for (std::uint32_t i = 0; i + 1 < columns; ++i) {
      const float u0 = static_cast<float>(i) / last_column;
      const float u1 = static_cast<float>(i + 1) / last_column;
      const std::uint32_t g = j * columns + i;
      // Both triangles run counter-clockwise seen from +z, in agreement with the normals. With 3
      // columns the first cell gives 0, 1, 4 and 0, 4, 3. The UVs below must keep this corner
      // order.
      indices.insert(indices.end(), {g, g + 1, g + columns + 1, g, g + columns + 1, g + columns});
      uvs.insert(uvs.end(), {Vec2f{u0, v0}, Vec2f{u1, v0}, Vec2f{u1, v1}, Vec2f{u0, v0},
                             Vec2f{u1, v1}, Vec2f{u0, v1}});
    }
  }

  TriangleMesh mesh;
  mesh.positions = SharedArray<Vec3f>(std::move(positions));
  mesh.indices = SharedArray<std::uint32_t>(std::move(indices));
  mesh.uvs = SharedArray<Vec2f>(std::move(uvs));
  mesh.normals = SharedArray<Vec3f>(std::vector<Vec3f>(corners, Vec3f{0.0f, 0.0f, 1.0f}));
  mesh.tangents = SharedArray<Vec4f>(std::vector<Vec4f>(corners, Vec4f{1.0f, 0.0f, 0.0f, 1.0f}));
  return mesh;
}

}  // namespace orvel::model
