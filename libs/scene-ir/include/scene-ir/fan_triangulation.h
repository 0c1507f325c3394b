#pragma once

#include "scene-ir/ir_scene.h"

namespace orvel {

// Splits every face into triangles by a fan from its first corner (no convexity test), in place.
// Faces of fewer than three corners are dropped with their corners and attributes; per-corner
// arrays and materials follow their corners and faces. A mesh of triangles only (or with no face
// sizes) is left unchanged. Expects a valid mesh; a face running past the corner array ends the walk.
void triangulate_polygon_faces(IrMesh& mesh);

}  // namespace orvel
