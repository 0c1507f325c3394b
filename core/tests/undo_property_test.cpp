// The undo history as a whole: random small documents, random recorded actions, then undo
// and redo compared with snapshots. ORVEL_UNDO_SEEDS=N runs seeds 1..N instead of the
// fixed set; ORVEL_UNDO_SEED=S replays seed S alone.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/state/editor_state.h"
#include "core/state/history_message.h"
#include "undo_property_support.h"

namespace orvel::undo_property {
namespace {

TEST_F(UndoProperty, UndoAllThenRedoAll) {
  for (const std::uint64_t seed : seeds()) {
    Session run(seed, false);
    const Model start = run.editor.model;
    const std::size_t count = 8 + run.rng.below(12);
    for (std::size_t i = 0; i < count; ++i) run.action(false);
    const Model end = run.editor.model;
    EXPECT_EQ(undo_history(run.editor, count), count) << "seed " << seed;
    expect_model(run, start, seed, "after undoing everything");
    EXPECT_EQ(redo_history(run.editor, count), count) << "seed " << seed;
    expect_model(run, end, seed, "after redoing everything");
    expect_no_stray_folders(run, seed);
    if (HasFailure()) return;
  }
}

TEST_F(UndoProperty, InterleavedUndoRedoAndNewActions) {
  for (const std::uint64_t seed : seeds()) {
    Session run(seed + 1000, false);  // another document than the first test's
    std::vector<Model> states{run.editor.model};
    std::size_t at = 0;
    for (int step = 0; step < 40; ++step) {
      const auto roll = run.rng.below(10);
      if (roll < 3 && at > 0) {
        run.log << "undo\n";
        ASSERT_EQ(undo_history(run.editor, 1), 1u);
        expect_model(run, states[--at], seed, "after undo at step " + std::to_string(step));
      } else if (roll < 5 && at + 1 < states.size()) {
        run.log << "redo\n";
        ASSERT_EQ(redo_history(run.editor, 1), 1u);
        expect_model(run, states[++at], seed, "after redo at step " + std::to_string(step));
      } else {
        run.action(false);
        states.resize(++at);
        states.push_back(run.editor.model);
      }
      ASSERT_EQ(run.editor.history.undo.size(), at);
      ASSERT_EQ(run.editor.history.redo.size(), states.size() - 1 - at);
      if (HasFailure()) return;
    }
    expect_no_stray_folders(run, seed);
  }
}

// On tiling UVs, with record writes failing now and then: an action whose entry cannot be
// written stands without one and the history before it is gone (it could no longer be
// restored exactly); every undo and redo still restores the model bit for bit.
TEST_F(UndoProperty, TilingUvsAndFailedRecordWrites) {
  for (const std::uint64_t seed : seeds()) {
    Session run(seed + 3000, false);
    tile_the_uvs(run.m());
    reset_document_runtime(run.editor);
    run.paint_panel();
    std::vector<Model> states{run.editor.model};
    std::size_t at = 0;
    for (int step = 0; step < 40; ++step) {
      const auto roll = run.rng.below(20);
      if (roll < 6 && at > 0) {
        run.log << "undo\n";
        ASSERT_EQ(undo_history(run.editor, 1), 1u);
        expect_model(run, states[--at], seed, "after undo at step " + std::to_string(step));
      } else if (roll < 9 && at + 1 < states.size()) {
        run.log << "redo\n";
        ASSERT_EQ(redo_history(run.editor, 1), 1u);
        expect_model(run, states[++at], seed, "after redo at step " + std::to_string(step));
      } else if (roll < 12) {
        const std::uint64_t before = run.newest_serial();
        const std::size_t redo = run.editor.history.redo.size();
        if (run.attempt_with_writes_failing(false)) {
          EXPECT_TRUE(run.editor.history.undo.empty() && run.editor.history.redo.empty()) << "seed " << seed;
          states = {run.editor.model};
          at = 0;
        } else if (run.newest_serial() != before) {
          // An entry that needed no file (a reordering, a stroke that saved no tile).
          states.resize(++at);
          states.push_back(run.editor.model);
        } else {
          // Nothing was changed: the history is as it was.
          EXPECT_EQ(run.editor.history.redo.size(), redo) << "seed " << seed;
          expect_model(run, states[at], seed, "after an attempt that dropped nothing at step " + std::to_string(step));
        }
      } else {
        run.action(false);
        states.resize(++at);
        states.push_back(run.editor.model);
      }
      ASSERT_EQ(run.editor.history.undo.size(), at);
      ASSERT_EQ(run.editor.history.redo.size(), states.size() - 1 - at);
      if (HasFailure()) return;
    }
    EXPECT_EQ(undo_history(run.editor, at), at);
    expect_model(run, states[0], seed, "after undoing all that was kept");
    expect_no_stray_folders(run, seed);
  }
}

TEST_F(UndoProperty, PastTheLimitUndoStopsAtTheOldestKeptStep) {
  const std::uint64_t seed = seeds().front();
  Session run(seed + 2000, true);
  std::vector<Model> states{run.editor.model};
  const std::size_t count = 112;
  for (std::size_t i = 0; i < count; ++i) {
    run.action(true);
    states.push_back(run.editor.model);
  }
  ASSERT_EQ(run.editor.history.undo.size(), DocumentHistory::kMaxEntries);
  EXPECT_EQ(undo_history(run.editor, count), DocumentHistory::kMaxEntries);
  expect_model(run, states[count - DocumentHistory::kMaxEntries], seed, "after undoing all that was kept");
  expect_no_stray_folders(run, seed);
  clear_history(run.editor);
  expect_no_stray_folders(run, seed);
}

}  // namespace
}  // namespace orvel::undo_property
