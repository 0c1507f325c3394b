/*
 * Drives the editor's history with a small record kind that keeps one byte in a file, and checks
 * the undo and redo lists, the folders on disk and the unsaved-changes state. A change first
 * writes the old byte into a new record, then alters the editor and pushes the record. Undo and
 * redo write the current byte into a counter-record before restoring the saved one, and the
 * counter-record goes onto the opposite list. Further tests cover the entry limit, failed writes
 * and measurements, and the messages that refresh the editor.
 */
#include "core/state/document_history.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/model/byte_sink.h"
#include "core/state/editor_action.h"
#include "core/state/editor_state.h"
#include "core/state/history_message.h"
#include "core/state/interaction_modal.h"
#include "editor_test_support.h"

namespace orvel {
namespace {

namespace fs = std::filesystem;

// A record's folder is named after its id, so a test can look for it on disk after the record
// object is gone.
fs::path folder_of(const std::string& id) { return *history_root_directory() / id; }

// A record kind of the tests: keeps the editor's open-inspector byte in its file "value".
class ValueRecord final : public FolderHistoryRecord {
 public:
  // When set, restores hand back a counter-record whose file was never written.
  static inline bool counters_unwritten = false;

  explicit ValueRecord(HistoryRecorder recorder) : FolderHistoryRecord(std::move(recorder)) {}

  static Result<void, DocumentFileError> write(const HistoryRecorder& recorder, std::uint8_t value) {
    auto file = create_record_file(recorder, "value");
    if (!file) return Err{file.error()};
    const std::byte byte{value};
    // The result of closing counts as well, because a write error may show up only then.
    if (!(*file)->write_some({&byte, 1}) || !(*file)->close()) {
      return Err{DocumentFileError(DocumentFileErrorKind::FileWriteFailed)};
    }
    return {};
  }

  // The order matters: the counter-record must take the current byte before the saved one
  // overwrites it, or redo would bring back the value just undone. The counter recorder is moved
  // away last because writing still needs it.
  std::unique_ptr<HistoryRecord> restore(HistoryRecorder counter, EditorState& editor) override {
    // The result is dropped here; a counter-record without its file shows up later, when the
    // history measures it.
    if (!counters_unwritten) (void)write(counter, editor.open_inspector);
    std::ifstream in(folder_of(header().id) / "value", std::ios::binary);
    const int saved = in.get();
    // When the file is missing or empty, get() gives EOF and the editor keeps its value.
    if (saved != EOF) editor.open_inspector = static_cast<std::uint8_t>(saved);
    return std::make_unique<ValueRecord>(std::move(counter));
  }
};

// The open-inspector byte set to `value` as an undoable action.
bool set_value(EditorState& editor, std::uint8_t value) {
  // The first callback sees the editor before the change and the last one makes the change. Going
  // from 1 to 2 therefore stores 1, which is what undo needs.
  return apply_recorded_action(
      editor.history, "history.test.set",
      [&](const HistoryRecorder& r) { return ValueRecord::write(r, editor.open_inspector); },
      [](HistoryRecorder r) { return std::make_unique<ValueRecord>(std::move(r)); },
      [&] { editor.open_inspector = value; });
}

// Copies the ids, so they stay usable after undo or clearing has destroyed the records.
std::vector<std::string> ids(const std::vector<std::unique_ptr<HistoryRecord>>& list) {
  std::vector<std::string> out;
  for (const auto& r : list) out.push_back(r->recorder()->id);
  return out;
}

class History : public ::testing::Test {
 protected:
  // The flag is static and would otherwise carry over into the next test.
  void TearDown() override { ValueRecord::counters_unwritten = false; }
  EditorState editor = testing::make_editor();
};

TEST_F(History, UndoAndRedoRestoreThroughCounterRecords) {
  ASSERT_TRUE(set_value(editor, 1));
  ASSERT_TRUE(set_value(editor, 2));
  ASSERT_TRUE(set_value(editor, 3));
  ASSERT_EQ(editor.history.undo.size(), 3u);
  EXPECT_EQ(editor.history.undo[0]->label(), "history.test.set");
  EXPECT_EQ(editor.history.undo[0]->recorder()->size_bytes, 1u);  // measured when pushed
  const std::vector<std::string> first = ids(editor.history.undo);

  // The three records hold kNoInspector, 1 and 2. Two steps restore 2 and then 1, and leave
  // counter-records holding 3 and 2, so the single redo below brings back 2.
  EXPECT_EQ(undo_history(editor, 2), 2u);
  EXPECT_EQ(editor.open_inspector, 1);
  ASSERT_EQ(editor.history.redo.size(), 2u);
  EXPECT_EQ(editor.history.redo[0]->label(), "history.test.set");
  EXPECT_FALSE(fs::exists(folder_of(first[2])));  // a restored record's folder goes
  EXPECT_FALSE(fs::exists(folder_of(first[1])));

  EXPECT_EQ(redo_history(editor, 1), 1u);
  EXPECT_EQ(editor.open_inspector, 2);

  // More steps than listed: all of them, then stop.
  EXPECT_EQ(undo_history(editor, 50), 2u);
  EXPECT_EQ(editor.open_inspector, EditorState::kNoInspector);
  EXPECT_TRUE(editor.history.undo.empty());
  EXPECT_EQ(redo_history(editor, 50), 3u);
  EXPECT_EQ(editor.open_inspector, 3);
  EXPECT_EQ(undo_history(editor, 0), 0u);

  // A push after undo destroys the redo records and their folders.
  ASSERT_EQ(undo_history(editor, 2), 2u);
  const std::vector<std::string> redo = ids(editor.history.redo);
  ASSERT_TRUE(set_value(editor, 9));
  EXPECT_TRUE(editor.history.redo.empty());
  for (const auto& id : redo) EXPECT_FALSE(fs::exists(folder_of(id))) << id;

  // Leaves one entry in each list, so clearing is tested on both. The folders are asserted to
  // exist first, since their absence afterwards would otherwise prove nothing.
  ASSERT_EQ(undo_history(editor, 1), 1u);
  std::vector<std::string> all = ids(editor.history.undo);
  for (const auto& id : ids(editor.history.redo)) all.push_back(id);
  for (const auto& id : all) ASSERT_TRUE(fs::exists(folder_of(id))) << id;
  clear_history(editor);
  EXPECT_TRUE(editor.history.undo.empty());
  EXPECT_TRUE(editor.history.redo.empty());
  for (const auto& id : all) EXPECT_FALSE(fs::exists(folder_of(id))) << id;
}

TEST_F(History, TheHundredAndFirstPushDropsTheOldestWithItsFolder) {
  EXPECT_EQ(editor.history.max_entries, 100u);
  // Stores the values 0 to 99 and fills the list exactly, so the next push is the first that has
  // to drop an entry.
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(set_value(editor, static_cast<std::uint8_t>(i)));
  const std::string oldest = editor.history.undo.front()->recorder()->id;
  const std::string second = editor.history.undo[1]->recorder()->id;
  ASSERT_TRUE(fs::exists(folder_of(oldest)));
  ASSERT_TRUE(set_value(editor, 100));
  EXPECT_EQ(editor.history.undo.size(), 100u);
  EXPECT_FALSE(fs::exists(folder_of(oldest)));
  EXPECT_EQ(editor.history.undo.front()->recorder()->id, second);

  // Redo puts counter-records back onto a full undo list without trimming it.
  ASSERT_EQ(undo_history(editor, 3), 3u);
  ASSERT_TRUE(set_value(editor, 7));  // undo is at 98
  ASSERT_EQ(undo_history(editor, 1), 1u);
  // Undo stands at 97 and redo at 1; three more make 4, and 97 + 4 gives the 101 below. These
  // added records have no file, so restoring them leaves the byte alone but still writes a
  // counter-record that can be measured.
  for (int i = 0; i < 3; ++i) editor.history.redo.push_back(std::make_unique<ValueRecord>(new_history_recorder("x")));
  EXPECT_EQ(redo_history(editor, 10), 4u);
  EXPECT_EQ(editor.history.undo.size(), 101u);
}

TEST_F(History, ACounterRecordThatCannotBeMeasuredStaysRedoable) {
  ASSERT_TRUE(set_value(editor, 1));
  ASSERT_TRUE(set_value(editor, 2));
  ValueRecord::counters_unwritten = true;
  ::testing::internal::CaptureStderr();
  // The first step has already restored 1 and moved its counter-record to the redo list when the
  // measurement fails. It counts as done, with size 0, and the second record stays in the undo
  // list.
  EXPECT_EQ(undo_history(editor, 2), 1u);  // the failed measurement stops the steps
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "History message error: FileWriteFailed\n");
  EXPECT_EQ(editor.open_inspector, 1);
  ASSERT_EQ(editor.history.redo.size(), 1u);
  EXPECT_EQ(editor.history.redo[0]->recorder()->size_bytes, 0u);
  EXPECT_EQ(editor.history.undo.size(), 1u);
}

TEST_F(History, AFailedRecordWriteAppliesTheChangeWithoutAnEntry) {
  bool changed = false;
  std::string id;
  ::testing::internal::CaptureStderr();
  // The user's change must not be lost because history could not be written: it is applied, false
  // is returned and no entry is pushed. The folder made before the failure must be removed.
  const bool pushed = apply_recorded_action(
      editor.history, "history.test.fail",
      [&](const HistoryRecorder& r) -> Result<void, DocumentFileError> {
        // Keeps the id outside the callback, as no record remains from which to read it
        // afterwards.
        id = r.id;
        EXPECT_TRUE(create_recorder_directory(r).ok());  // made, then the write fails
        return Err{DocumentFileError(DocumentFileErrorKind::FileWriteFailed)};
      },
      [](HistoryRecorder r) { return std::make_unique<ValueRecord>(std::move(r)); }, [&] { changed = true; });
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(pushed);
  EXPECT_TRUE(changed);
  EXPECT_TRUE(editor.history.undo.empty());
  EXPECT_FALSE(fs::exists(folder_of(id)));
  EXPECT_NE(err.find("history.test.fail"), std::string::npos);
  EXPECT_NE(err.find("FileWriteFailed"), std::string::npos);
  // One newline means that the failure is reported in a single line.
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
}

TEST_F(History, HistoryMessagesRefreshInOrderAndWaitForAFreeModal) {
  ASSERT_TRUE(set_value(editor, 1));
  // One panel has its flags cleared and the other has no dirty state. A refresh must set the flags
  // of the first without creating a state for the second.
  editor.panel_view_states.resize(2);
  editor.panel_view_states[0].dirty->tool_blit_pending = false;
  editor.panel_view_states[0].dirty->display_blit_pending = false;
  editor.panel_view_states[1].dirty.reset();

  testing::ServiceLog log;
  // During a stroke the message is dropped whole: neither the undo nor the refresh happens, and
  // the record stays in the list.
  editor.modal->state = InteractionModal::kStroke;
  handle_history_message(editor, {HistoryMessage::Undo, 1}, log.services());
  EXPECT_TRUE(log.calls.empty());
  EXPECT_EQ(editor.history.undo.size(), 1u);

  editor.modal->state = InteractionModal::kFree;
  handle_history_message(editor, {7, 1}, log.services());  // no such kind
  EXPECT_TRUE(log.calls.empty());

  handle_history_message(editor, {HistoryMessage::Undo, 1}, log.services());
  EXPECT_EQ(editor.open_inspector, EditorState::kNoInspector);
  EXPECT_EQ(log.calls, (std::vector<std::string>{"brush", "reset"}));
  EXPECT_TRUE(editor.panel_view_states[0].dirty->tool_blit_pending);
  EXPECT_TRUE(editor.panel_view_states[0].dirty->display_blit_pending);
  EXPECT_FALSE(editor.panel_view_states[1].dirty.has_value());

  // Nothing left to undo still refreshes; clear empties both lists.
  log.calls.clear();
  handle_history_message(editor, {HistoryMessage::Undo, 1}, log.services());
  handle_history_message(editor, {HistoryMessage::Clear, 0}, log.services());
  EXPECT_EQ(log.calls, (std::vector<std::string>{"brush", "reset", "brush", "reset"}));
  // The earlier undo had left one redo record, so this shows that clearing did something.
  EXPECT_TRUE(editor.history.redo.empty());
}

TEST_F(History, UnsavedChangesFollowTheNewestUndoRecordSinceTheLastSave) {
  DocumentHistory& h = editor.history;
  EXPECT_FALSE(h.has_unsaved_changes());
  ASSERT_TRUE(set_value(editor, 1));
  EXPECT_TRUE(h.has_unsaved_changes());
  // The saved state is tied to the record that is newest now, the one for value 1. Undoing the
  // later change makes that record the newest again, which counts as saved.
  h.mark_saved();
  EXPECT_FALSE(h.has_unsaved_changes());
  ASSERT_TRUE(set_value(editor, 2));
  EXPECT_TRUE(h.has_unsaved_changes());
  // Undoing back to the saved state is clean again; undoing past it is not.
  undo_history(editor, 1);
  EXPECT_FALSE(h.has_unsaved_changes());
  // The undo list is empty here, as in an untouched document, but the save was made one change
  // later, so the document differs from its file.
  undo_history(editor, 1);
  EXPECT_TRUE(h.has_unsaved_changes());
}

}  // namespace
}  // namespace orvel
