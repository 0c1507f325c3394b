#include "core/state/document_history.h"

#include <gtest/gtest.h>


namespace orvel {
namespace {

class FakeRecord final : public HistoryRecord {
 public:
  explicit FakeRecord(int* alive) : alive_(alive) { ++*alive_; }
  ~FakeRecord() override { --*alive_; }
  std::unique_ptr<HistoryRecord> restore(HistoryRecorder, EditorState&) override { return nullptr; }
  const HistoryRecorder* recorder() const override { return &recorder_; }
  Result<void, DocumentFileError> measure_size() override { return {}; }
  std::string label() const override { return recorder_.label; }

 private:
  HistoryRecorder recorder_;
  int* alive_;
};

TEST(DocumentHistory, RecorderIdsAreMillisAndACountThatNeverRepeats) {
  const HistoryRecorder a = new_history_recorder("history.layer.add");
  const HistoryRecorder b = new_history_recorder("history.layer.add");
  EXPECT_EQ(a.label, "history.layer.add");
  EXPECT_EQ(a.size_bytes, 0u);
  // Thirteen digits of milliseconds, an underscore, a count.
  ASSERT_GT(a.id.size(), 14u);
  EXPECT_EQ(a.id[13], '_');
  EXPECT_EQ(a.id.find_first_not_of("0123456789"), 13u);
  EXPECT_EQ(a.id.find_first_not_of("0123456789", 14), std::string::npos);
  EXPECT_NE(a.id, b.id);
}

TEST(DocumentHistory, PushKeepsAtMostMaxEntriesAndDropsRedo) {
  int alive = 0;
  DocumentHistory h;
  EXPECT_EQ(h.max_entries, 100u);
  h.redo.push_back(std::make_unique<FakeRecord>(&alive));
  for (int i = 0; i < 101; ++i) h.push(std::make_unique<FakeRecord>(&alive));
  EXPECT_EQ(h.undo.size(), 100u);
  EXPECT_TRUE(h.redo.empty());
  EXPECT_EQ(alive, 100);
}

TEST(DocumentHistory, UnsavedChangesFollowTheNewestUndoRecordSinceTheLastSave) {
  int alive = 0;
  DocumentHistory h;
  EXPECT_FALSE(h.has_unsaved_changes());
  h.push(std::make_unique<FakeRecord>(&alive));
  EXPECT_TRUE(h.has_unsaved_changes());
  h.mark_saved();
  EXPECT_FALSE(h.has_unsaved_changes());
  h.push(std::make_unique<FakeRecord>(&alive));
  EXPECT_TRUE(h.has_unsaved_changes());
  // Undoing back to the saved state is clean again; undoing past it is not.
  h.redo.push_back(std::move(h.undo.back()));
  h.undo.pop_back();
  EXPECT_FALSE(h.has_unsaved_changes());
  h.redo.push_back(std::move(h.undo.back()));
  h.undo.pop_back();
  EXPECT_TRUE(h.has_unsaved_changes());
}

}  // namespace
}  // namespace orvel
