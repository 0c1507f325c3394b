#pragma once

#include <optional>
#include <span>
#include <vector>

#include "base/result.h"
#include "core/model/canvas.h"
#include "core/model/domain.h"
#include "core/model/enums.h"
#include "core/model/surface.h"
#include "core/model/surface_runtime.h"
#include "core/model/texture_set.h"
#include "scene-ir/ir_scene.h"
#include "scene-ir/mesh_errors.h"

namespace orvel::model {

// What a scene import reads and extends of an open document.
struct SurfaceImportTarget {
  const DomainContainer& domains;
  std::vector<TextureSet>& texture_sets;
  std::vector<LiveMeshSurface>& surfaces;
  std::optional<Index>& active_surface_idx;
  LiveMeshSurface& placeholder;  // the surface container's placeholder
};

// The side of every imported layer's canvases.
inline constexpr std::int32_t kImportedCanvasSide = 2048;

// Turns the scene into surfaces of the document: the meshes are merged and welded, made
// manifold and divided by material; each piece becomes a surface, and each piece whose material
// exists a texture set with one layer "Imported" filled from the material's factors and textures
// (and the surface a normal map). Then every surface's geometry is rebuilt (padding on) and the
// placeholder's (padding off), and the first surface becomes active when none was. Prints the
// mesh statistics on standard output. On error the document is unchanged.
Result<void, MeshPreparationError> import_scene_into_surfaces(SurfaceImportTarget document,
                                                              IrScene scene);
// The same, leaving the scene as it is: its meshes are merged into a copy and its textures
// only read, so a caller that must keep the scene (to put it back on failure) copies no
// decoded texture.
Result<void, MeshPreparationError> import_kept_scene_into_surfaces(SurfaceImportTarget document,
                                                                   const IrScene& scene);

// The triangle mesh of a mesh whose faces are triangles: normals completed, tangents generated
// when absent or not one per corner, and (0, 0) uvs, (0, 1, 0) normals and (1, 0, 0, 1)
// tangents where still missing. Fails with InvalidMeshArrays, rather than keep a wrong 32-bit
// index, when a vertex index is out of range or does not fit in 32 bits.
Result<TriangleMesh, MeshPreparationError> triangle_mesh_from_ir_mesh(IrMesh mesh);

// Whether no triangle covers any area of the UV square: a mesh imported without texture
// coordinates has them all at (0, 0), and paint has no texel to land on.
bool has_no_texture_coordinates(const TriangleMesh& mesh);

// A 2048 x 2048 canvas of `format` sampled nearest from the image and flipped vertically (the
// image's first row lands in the canvas's last rows). Colour canvases get premultiplied colour
// whichever alpha the image has; channel canvases take its red. Texels the image's pixel list does not
// hold read as (0, 0, 0, 0); an image without pixels gives a zero canvas.
DomainStorage canvas_from_image(const LoadedImage& image, CanvasFormat format);

// Three bytes per pixel (red, green, blue clamped to [0, 1], times 255, truncated; a
// premultiplied image has its alpha divided out and its bytes rounded). None when
// the pixel list does not hold exactly width x height pixels.
std::optional<NormalMapData> normal_map_from_image(const LoadedImage& image);

}  // namespace orvel::model
