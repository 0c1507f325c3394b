#pragma once

// What a failed scene import tells the user about its file: a sentence in the current
// language that says what is wrong and, where it can, what to do about it.

#include <string>

#include "dedadida/scene_io_error.h"

namespace orvel {

// The sentence for "%{error}" of the import-failure notifications, e.g. "the file is cut
// short or damaged: download or export it again". The reader's own words are kept only
// where they locate the fault (an OBJ line, the extensions a glTF file needs).
std::string scene_import_error_text(const SceneIoError& error);

}  // namespace orvel
