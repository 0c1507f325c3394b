#pragma once
// Why painting cannot start yet: one warning per condition that holds, each with the one
// button that repairs it. Reads the editor state only.
#include <vector>

#include "core/state/editor_state.h"
#include "toolkit/frame_output.h"
#include "ui/app_builders.h"

namespace orvel {

std::vector<WarningItem> build_paint_readiness_warnings(const EditorState& state);

// The completion of the reference-image file dialog: one ImportReferenceImage per file.
MessageList import_reference_files_to_messages(std::vector<std::filesystem::path> files);

}  // namespace orvel
