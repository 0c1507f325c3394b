#pragma once

// The dispatcher over the message's payload alone, for callers that hold no whole message.

#include "core/state/app_message.h"
#include "core/state/editor_action.h"
#include "core/state/editor_state.h"

namespace orvel::editor {

// apply_editor_action over the payload `value`.
void apply_editor_variant(EditorState& editor, AppMessage::Variant&& value, const FrameContext* frame,
                          const EditorFrameServices& services);

// The one switch over every action, without gate or tail. What of the payload is not moved
// on here stays with the caller's variant.
void apply_variant(EditorState& editor, AppMessage::Variant&& value, const FrameContext* frame,
                   const EditorFrameServices& services);

}  // namespace orvel::editor
