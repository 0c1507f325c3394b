#pragma once

#include <cstdint>
#include <utility>

#include "base/result.h"
#include "dedadida/scene_io_error.h"
#include "filesys/persistent_file.h"

namespace orvel {

// The whole content of a scene file. A file that is missing, unreadable or not a regular
// file (a folder, a FIFO) is an IoError with the reason: read as empty bytes it would pass
// for an empty scene. An embedded source gives no bytes, as a read of it always does.
inline Result<FileBytes, SceneIoError> read_scene_file(const PersistentFile& file) {
  auto bytes = file.read_at_most(UINT64_MAX);
  if (!bytes) return Err{SceneIoError::io_error(std::move(bytes.error()))};
  return std::move(bytes.value());
}

}  // namespace orvel
