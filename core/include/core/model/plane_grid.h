#pragma once

#include <cstdint>

#include "core/model/surface.h"

namespace orvel::model {

// A flat grid centred on the origin in the z = 0 plane, one unit wide in x and `size`
// high in y (1.0 when `size` is not above 0), with `columns` x `rows` vertices. Positions
// are indexed; texture coordinates, normals (0, 0, 1) and tangents (1, 0, 0, 1) are per
// corner. `columns` and `rows` must both be at least 2, or the program stops.
TriangleMesh generate_plane_grid_mesh(std::uint32_t columns, std::uint32_t rows, float size);

}  // namespace orvel::model
