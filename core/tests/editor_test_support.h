#pragma once

// Helpers of the editor tests: a recording seam for the editor's neighbours, and the
// folder every record of the test process goes to.

#include <filesystem>
#include <string>
#include <vector>

#include "core/state/editor_frame_update.h"
#include "core/state/editor_state.h"

namespace orvel::testing {

// The user cache folder of this test process ($XDG_CACHE_HOME, set before any test runs).
const std::filesystem::path& test_cache_folder();
// "<test cache>/<app id>/history": where the run folders go.
std::filesystem::path history_runs_folder();

// An editor over a fresh empty document, no notification centre.
EditorState make_editor();

// Records the calls of the editor's neighbours in order: "reset", "blit", "brush".
struct ServiceLog {
  std::vector<std::string> calls;
  EditorFrameServices services();
  int count(const std::string& name) const;
};

}  // namespace orvel::testing
