#pragma once
// The Document page of the inspector: which document is open and when it was saved, the
// file commands, settings and about, the export section and the undo history. Rebuilt
// every frame from the editor state; it changes nothing itself.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "toolkit/frame_output.h"
#include "toolkit/node.h"

namespace orvel {

struct EditorState;

// The most undo steps the history list shows.
inline constexpr std::size_t HISTORY_LIST_LIMIT = 20;

// A row whose identity is the text, holding one label of it: the message rows of the
// inspector pages.
Node label_row_node(std::string_view text);

// "Saved … ago" for a save at `saved_at`, measured on the same monotonic clock as `now`
// (a save time after `now` counts as just now), wrapped in the unsaved-changes text when
// `unsaved_changes`.
std::string format_saved_ago(std::chrono::steady_clock::time_point saved_at,
                             std::chrono::steady_clock::time_point now, bool unsaved_changes);
// A history record's size: bytes up to 1023, then KB and MB with one decimal.
std::string format_history_size(std::uint64_t bytes);

// What the panel takes from outside the editor state: the clock the save age is read on.
struct DocumentPanelInputs {
  std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
};

// The layer that shows the about view as a modal.
FrameOutput open_about_modal();

// The Settings button opens the settings modal of the state's settings at its first page.
Node build_document_panel(const EditorState& state, const DocumentPanelInputs& inputs);
// The same, the save age read on the clock now.
Node build_document_panel(const EditorState& state);

}  // namespace orvel
