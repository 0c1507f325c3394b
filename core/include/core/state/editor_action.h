#pragma once

// The editor action dispatcher: every change the user asks for arrives as one AppMessage and
// is applied to the EditorState here, on the main thread.

#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "base/result.h"
#include "core/document/document_file_error.h"
#include "core/state/document_history.h"
#include "core/state/editor_frame_update.h"
#include "core/state/frame_context.h"

namespace orvel {

class AppMessage;
struct EditorState;

inline constexpr std::size_t kEditorActionCount = 148;

// The actions applied while the interaction modal record is busy: tool input, the camera
// inputs, the modal actions, the tool shortcut and the tool reactivation.
inline constexpr std::array<bool, kEditorActionCount> kActionPassesWhileBusy = [] {
  std::array<bool, kEditorActionCount> t{};
  for (std::size_t i = 0; i <= 9; ++i) t[i] = true;
  t[19] = t[20] = true;
  return t;
}();

// The actions followed by reset_tool_previews.
inline constexpr std::array<bool, kEditorActionCount> kActionResetsToolPreviews = [] {
  std::array<bool, kEditorActionCount> t{};
  t.fill(true);
  for (std::size_t i : {0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 17, 18, 19, 20, 38}) t[i] = false;
  return t;
}();

// Applies `message` unless the modal record is busy and the action does not pass then; an
// applied action in kActionResetsToolPreviews is followed by reset_tool_previews. Then, in
// every case, the display blit when `frame` is given and update_brush_preview. Actions that
// need the frame do nothing without one. Whatever of the payload is not handed on is
// released with the message.
void apply_editor_action(EditorState& editor, AppMessage message, const FrameContext* frame,
                         const EditorFrameServices& services);

// The gate: whether action number `index` (below kEditorActionCount) is applied now.
bool editor_action_passes_gate(const EditorState& editor, std::size_t index);
// The tail after action number `index`, applied or not: reset_tool_previews when it was
// applied and resets them, the display blit with a frame, update_brush_preview always.
void finish_editor_action(EditorState& editor, std::size_t index, bool applied, const FrameContext* frame,
                          const EditorFrameServices& services);

// Gate, `apply()` and tail of action number `index`: the frame every action runs in.
template <class Apply>
void run_editor_action(EditorState& editor, std::size_t index, Apply&& apply, const FrameContext* frame,
                       const EditorFrameServices& services) {
  const bool applied = editor_action_passes_gate(editor, index);
  if (applied) apply();
  finish_editor_action(editor, index, applied, frame, services);
}

// A change is being made that no entry covers: the entries on both lists could no longer be
// restored exactly across it, so they are all dropped (their folders go).
void forget_history_before_unrecorded_change(DocumentHistory& history);

// The end of a document-changing action whose record could not be written: its folder is
// removed, the history is forgotten (above) and one line goes to standard error. The action
// is then applied without an entry.
void drop_unwritten_record(DocumentHistory& history, const HistoryRecorder& recorder, const DocumentFileError& error);
// The same without the history, for the tools that hand the drop to the stroke's end
// (ToolUpdateOutcome::record_dropped).
void report_unwritten_record(const HistoryRecorder& recorder, const DocumentFileError& error);

// The history entry of one document change in the making, under the one rule every action
// follows: what the change overwrites is written first; once the change is made, `finish`
// pushes the entry, or, when the write failed, drops it (drop_unwritten_record): the change
// stays without an entry, and the undo history before it is forgotten. An entry never finished (the change found nothing to do) goes
// without a trace when this is destroyed.
class RecordedChange {
 public:
  // `write(recorder)` saves what the change will overwrite; it returns success or the error.
  template <class Write>
  RecordedChange(std::string label, Write&& write)
      : recorder_(new_history_recorder(std::move(label))),
        written_(write(static_cast<const HistoryRecorder&>(recorder_))) {}
  RecordedChange(const RecordedChange&) = delete;
  RecordedChange& operator=(const RecordedChange&) = delete;
  ~RecordedChange() {
    if (!finished_) remove_recorder_directory(recorder_.id);
  }

  bool written() const { return written_.ok(); }

  // After the change: pushes `make_record(recorder)` onto the undo list when the write
  // succeeded, else drops the entry. True when an entry was pushed. Later calls do nothing.
  template <class MakeRecord>
  bool finish(DocumentHistory& history, MakeRecord&& make_record) {
    if (finished_) return false;
    finished_ = true;
    if (!written_) {
      drop_unwritten_record(history, recorder_, written_.error());
      return false;
    }
    push_history_record(history, make_record(std::move(recorder_)));
    return true;
  }

 private:
  HistoryRecorder recorder_;
  Result<void, DocumentFileError> written_;
  bool finished_ = false;
};

// The pattern of every document-changing action: a recorder labelled `label` (the
// translated history key), `write(recorder)` saving what the change overwrites, the
// `change()`, then the record `make_record(recorder)` pushed onto the undo list. When the
// write fails, the change is still made, with no entry (see RecordedChange). A `change`
// that returns bool reports with false that it found nothing to change: then no entry is
// kept and nothing is printed. True when an entry was pushed.
template <class Write, class MakeRecord, class Change>
bool apply_recorded_action(DocumentHistory& history, std::string label, Write&& write, MakeRecord&& make_record,
                           Change&& change) {
  RecordedChange entry(std::move(label), write);
  if constexpr (std::is_same_v<decltype(change()), bool>) {
    if (!change()) return false;
  } else {
    change();
  }
  return entry.finish(history, make_record);
}

}  // namespace orvel
