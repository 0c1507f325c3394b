#pragma once

// The diagnostic form of scene import errors, as failure notifications show it.

#include <string>

#include "dedadida/scene_io_error.h"
#include "filesys/io_error.h"

namespace orvel {

// The variant name, followed for a payload by "(payload)": a text as debug_quoted gives it,
// the glTF version in decimal, "Error" for FormatError, the I/O error as io_error_debug gives
// it. For example FormatError(Error), InvalidObj("line 1"), UnsupportedGltfVersion(1).
std::string scene_io_error_debug(const SceneIoError& error);

// Os { code: 2, kind: NotFound, message: "No such file or directory" } for an
// operating-system error; Custom { kind: InvalidInput, error: "..." } for one of our own.
std::string io_error_debug(const IoError& error);

}  // namespace orvel
