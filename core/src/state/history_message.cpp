#include "core/state/history_message.h"

#include <fmt/format.h>

#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/state/editor_state.h"
#include "core/state/interaction_modal.h"
#include "core/state/restore_outcome.h"

namespace orvel {

namespace {

using RecordList = std::vector<std::unique_ptr<HistoryRecord>>;

// Tells the history what the restore of `record` managed; `counter` leads back to the state
// before it.
void note_step(DocumentHistory& history, HistoryRecord& record, HistoryRecord* counter, const RestoreOutcome& outcome) {
  const std::uint64_t before = history.content_version();
  if (outcome.nothing_restored || outcome.partly_restored) {
    // What was not put back stays in every state the other records lead to, so none of them
    // was seen before; the document is as it was, or in a state not seen before either.
    history.note_unrecorded_change();
    if (outcome.nothing_restored) {
      record.set_restores_version(before);
      history.note_restored(record, nullptr);
    }
  } else {
    history.note_restored(record, counter);
  }
  if (counter) counter->set_restores_version(outcome.unwritten ? fresh_content_version() : before);
}

// Restores the newest record of `from` and files its counter-record on `to`. False when
// the steps must stop.
bool step(EditorState& editor, RecordList& from, RecordList& to) {
  std::unique_ptr<HistoryRecord> record = std::move(from.back());
  from.pop_back();
  const HistoryRecorder* header = record->recorder();
  std::string label = header ? header->label : std::string("Unknown Step");
  restore_outcome() = {};
  std::unique_ptr<HistoryRecord> counter = record->restore(new_history_recorder(std::move(label)), editor);
  note_step(editor.history, *record, counter.get(), restore_outcome());
  record.reset();  // its folder goes
  if (!counter) return true;
  auto measured = counter->measure_size();
  // The restore is already applied: the counter-record is the only way back, so it stays
  // even when its folder cannot be measured.
  to.push_back(std::move(counter));
  if (!measured) {
    fmt::print(stderr, "History message error: {}\n", measured.error());
    return false;
  }
  return true;
}

std::size_t steps(EditorState& editor, RecordList& from, RecordList& to, std::uint64_t count) {
  std::size_t done = 0;
  while (done < count && !from.empty()) {
    ++done;
    if (!step(editor, from, to)) break;
  }
  return done;
}

}  // namespace

std::size_t undo_history(EditorState& editor, std::uint64_t count) {
  return steps(editor, editor.history.undo, editor.history.redo, count);
}

std::size_t redo_history(EditorState& editor, std::uint64_t count) {
  return steps(editor, editor.history.redo, editor.history.undo, count);
}

void clear_history(EditorState& editor) {
  editor.history.undo.clear();
  editor.history.redo.clear();
}

void refresh_after_history(EditorState& editor, const EditorFrameServices& services) {
  sync_texture_set_runtimes(editor);
  if (services.update_brush_preview) services.update_brush_preview(editor);
  // Also marks every display tile dirty, which the restores rely on.
  if (services.reset_tool_previews) services.reset_tool_previews(editor);
  for (PanelViewState& view : editor.panel_view_states) {
    if (!view.dirty) continue;
    view.dirty->tool_blit_pending = true;
    view.dirty->display_blit_pending = true;
  }
}

void handle_history_message(EditorState& editor, const HistoryMessage& message, const EditorFrameServices& services) {
  if (editor.modal->busy()) return;
  switch (message.kind) {
    case HistoryMessage::Undo:
      undo_history(editor, message.count);
      break;
    case HistoryMessage::Redo:
      redo_history(editor, message.count);
      break;
    case HistoryMessage::Clear:
      clear_history(editor);
      break;
    default:
      return;
  }
  refresh_after_history(editor, services);
}

}  // namespace orvel
