#pragma once

#include "base/result.h"
#include "scene-ir/ir_scene.h"
#include "scene-ir/mesh_errors.h"

namespace orvel {

// Turns a whole scene into one clean mesh: every mesh is placed once per node that references it
// (or once, untransformed, when none does), node transforms are baked in, the arrays are validated,
// coincident vertices are welded across the scene and every face is repaired or re-tessellated.
// The result keeps the first mesh's name. Meshes that break the scene invariants, non-finite
// positions or transforms and nodes pointing at missing meshes give an error naming the mesh (and
// face); nothing partial is returned. A face whose contour doubles back without enclosing
// anything (a spike) is left out instead, and each mesh that lost such faces is reported on
// standard error: "Mesh '<name>': <n> degenerate faces dropped". The scene is not changed.
// Safe on untrusted scenes.
Result<IrMesh, MeshPreparationError> prepare_ir_mesh(const IrScene& scene);

// prepare_ir_mesh for a caller that no longer needs the scene's mesh arrays: a mesh placed once
// gives its arrays up instead of being copied (its name stays). Other scene parts are untouched.
Result<IrMesh, MeshPreparationError> take_prepared_ir_mesh(IrScene& scene);

// Welds vertices whose positions (and colours, when present) agree after scaling by 10^9 and
// rounding; vertices come out in order of first use and unused ones disappear. Expects a valid mesh.
void deduplicate_vertices(IrMesh& mesh);

}  // namespace orvel
