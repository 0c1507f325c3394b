#pragma once

#include "scene-ir/ir_scene.h"

namespace orvel {

// Fills the per-corner normals when they are absent or not one per corner; an array of the right
// length is kept whatever it holds. Normals are smoothed by vertex index (each face's unit normal
// once per corner) and fall back to the face normal where the smoothed one vanishes. An empty
// face-size array means triangles. An invalid face layout (sizes not adding up to the corner
// count, a face under three corners) leaves the normals absent. Safe on untrusted meshes: a corner
// whose vertex is out of range counts as a vertex at the origin and takes its face normal.
void generate_missing_normals(IrMesh& mesh);

}  // namespace orvel
