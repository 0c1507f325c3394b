#pragma once
// The new-document setup screen laid over the main window while a setup record exists: an
// import screen until a scene is loaded, then the form of the setup's choices for that
// scene. It only shows the record and emits messages.
#include <optional>
#include <vector>

#include "core/state/editor_state.h"
#include "filesys/persistent_file.h"
#include "toolkit/frame_output.h"
#include "toolkit/node.h"

namespace orvel {

// The scene card shown while no scene is loaded: skip, import, and the formats.
Node build_setup_import_screen();
// The form for the loaded scene: its header and facts, the four choices and "Create".
Node build_setup_form(const InitialDocumentSetup& setup, const IrScene& scene);
// The blocking backdrop over the whole window with the 600 x 400 panel holding `content`.
Node build_setup_overlay(Node content);
// The overlay holding the variant for the record's state.
Node build_setup_screen(const InitialDocumentSetup& setup);

// The open-file dialog of the import button: one file, no filters, no start folder.
PlatformRequest setup_scene_open_request();
// What the dialog's answer gives: one LoadSetupScene with the first entry's file, or
// nothing when the list is empty or its first entry holds no file.
MessageList setup_scene_dialog_result_message(std::vector<std::optional<PersistentFile>> chosen);

}  // namespace orvel
