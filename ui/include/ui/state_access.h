#pragma once
// How views turn the type-erased application state back into the editor's own record:
// they compare type identities and read fields only on a match.

#include "toolkit/any_ref.h"

namespace orvel {

class AppDelegate;
struct DocumentController;
struct EditorState;

// The state as an EditorState, or null when it is something else.
const EditorState* editor_state(AnyRef state);
// The same through the delegate; null without one.
const EditorState* editor_state(const AppDelegate* app);

// The document controller inside the editor state. The application registers only its own
// state, so any other state stops the program with "Corrupted application state".
const DocumentController& document_controller(AnyRef state);

}  // namespace orvel
