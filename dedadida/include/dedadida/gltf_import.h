#pragma once

#include "dedadida/scene_import.h"
#include "filesys/persistent_file.h"

namespace orvel {

// glTF 2.0 as JSON text (with its buffers and images in data URIs or files beside it) or
// as a GLB container (also read for "vrm" files). Triangle primitives (lists, strips and
// fans, sparse accessors applied) become one mesh per placement, already in world space;
// the node list stays empty. Point and line primitives are skipped with one warning on
// standard error, and a file without any triangle is refused (InvalidGltf). Metallic-
// roughness materials and their textures are read unless `geometry_only` is set; an image
// that cannot be had (missing, undecodable, too large) is left out with a warning naming it
// and the reason, and the scene keeps its geometry. Safe on untrusted files:
// accessors never read or reserve past the data that is really there, and what the import
// builds stays within its budget (SceneTooLarge past it). Runs on the caller's thread.
SceneImportResult import_gltf_scene(const PersistentFile& file, bool geometry_only);

}  // namespace orvel
