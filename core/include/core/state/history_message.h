#pragma once

// Undo, redo and clear of the document history, as the application's message handler runs
// them for a history message.

#include <cstddef>
#include <cstdint>

#include "core/state/editor_frame_update.h"
#include "toolkit/message.h"

namespace orvel {

struct EditorState;

// Undo, redo or clear, as buttons, keys and viewport taps send it to the message handler.
struct HistoryMessage : MessageOf<HistoryMessage> {
  enum Kind : std::uint64_t { Undo = 0, Redo = 1, Clear = 2 };
  std::uint64_t kind = Undo;
  std::uint64_t count = 1;

  HistoryMessage(std::uint64_t history_kind = Undo, std::uint64_t steps = 1) : kind(history_kind), count(steps) {}
};

// Undoes up to `count` steps, newest first: each record restores its state and leaves a
// counter-record on the redo list. A counter-record that cannot be measured is still kept
// (size 0) after "History message error: {}" on standard error, and the steps stop there.
// Returns the steps done.
std::size_t undo_history(EditorState& editor, std::uint64_t count);
// The same from the redo list onto the undo list (which may then hold more than its
// maximum; the redo list is not cleared).
std::size_t redo_history(EditorState& editor, std::uint64_t count);
// Destroys every undo and redo record, their folders with them.
void clear_history(EditorState& editor);

// What follows every history message: update_brush_preview, reset_tool_previews, then
// both blit flags set on every panel view that has dirty rectangles.
void refresh_after_history(EditorState& editor, const EditorFrameServices& services);

// Runs the message's steps and the refresh; nothing at all while the modal record is busy
// or for an unknown kind.
void handle_history_message(EditorState& editor, const HistoryMessage& message, const EditorFrameServices& services);

}  // namespace orvel
