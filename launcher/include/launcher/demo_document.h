#pragma once

// The document the editor opens with: a textured mesh built by ordinary editor actions
// from the built-in demo files, with no history left behind.

#include <functional>
#include <optional>
#include <string>

#include "core/state/editor_frame_update.h"
#include "filesys/persistent_file.h"

namespace orvel {

class AppMessage;
struct EditorState;

// The demo model's display name; the texture set's name is made from it.
inline constexpr std::string_view kDemoModelName = "Demo Ring";

// A built-in file by its relative name ("demo/mesh.glb"), or none when it is not there.
using BuiltinFileLookup = std::function<std::optional<PersistentFile>(const std::string& name)>;

// Hands the demo's editor actions, in order, to `send`. An action that needs a built-in
// file the lookup does not find is left out; the others still follow.
void send_demo_messages(const BuiltinFileLookup& lookup, const std::function<void(AppMessage)>& send);

// Builds the demo on a fresh editor: its actions through apply_editor_action without a
// frame, every viewport panel's camera placed and marked framed, the brush preview drawn
// and the notices of the import moved to the past notifications (when the centre is free).
// `between` runs after that and before the history is emptied.
void build_demo_document(EditorState& editor, const BuiltinFileLookup& lookup, const EditorFrameServices& services,
                         const std::function<void()>& between = {});

}  // namespace orvel
