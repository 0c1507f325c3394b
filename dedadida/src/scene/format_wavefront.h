#pragma once

#include <cstddef>

#include "dedadida/scene_import.h"

namespace orvel {

// A text longer than this is read in runs of about this many bytes of whole lines on the task pool.
inline constexpr std::size_t kObjRunBytes = std::size_t{256} << 10;

// import_obj_scene with another run length, so that small texts can be read in runs too.
SceneImportResult import_obj_scene_in_runs(const PersistentFile& file, bool geometry_only, std::size_t run_bytes);

}  // namespace orvel
