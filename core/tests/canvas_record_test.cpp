/*
 * Exercises undo and redo of canvas painting through tile files on disk. A CanvasRecorder writes
 * the current texels of a tile to a numbered file in its own folder, so saving has to come before
 * painting. A record made from it puts those texels back and, while doing so, saves what it
 * replaces through a second recorder; the counter record it returns is the step in the other
 * direction. The later tests feed it empty, mismatched and damaged files and check that the rest
 * of the document is left alone.
 */
#include "core/state/canvas_record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/model/canvas_storage.h"
#include "core/model/canvas_tile_record.h"
#include "core/state/canvas_record_changes.h"
#include "core/state/history_message.h"
#include "document_test_support.h"
#include "heavy_state_support.h"
#include "history_test_support.h"

namespace orvel {
namespace {

namespace fs = std::filesystem;

// A recorder's files live in a folder named by its id under the history root. The root is
// dereferenced unchecked, so it has to exist when this is called.
fs::path folder_of(const HistoryRecorder& r) { return *history_root_directory() / r.id; }

// A directory iterator has no fixed order, hence the sort. It sorts as text, so "10" would come
// before "2"; the lists compared here stay below ten files. A folder that does not exist throws.
std::vector<std::string> file_names(const HistoryRecorder& r) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder_of(r))) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// One texture set with two layers, each with a canvas in domains 0 to 3. With tiles of 256, the
// 1000 by 600 layer has 4 columns and 3 rows, numbered 0 to 11 row by row.
class CanvasRecord : public ::testing::Test {
 protected:
  void SetUp() override {
    // The domains come first because the layers are built from the document, and the tests index
    // four of them.
    testing::add_format_domains(document);
    model::TextureSet set;
    set.name = "Body";
    set.layers.push_back(testing::patterned_layer(document, "Base", 1000, 600, 1));
    set.layers.push_back(testing::patterned_layer(document, "Top", 300, 300, 2));
    set.active_layer_idx = 0;
    document.texture_sets.push_back(std::move(set));
  }
  // Requires a domain that still holds a canvas. Tests that turn a domain into a constant must not
  // ask for it afterwards, since the pointer is dereferenced unchecked.
  model::CanvasStorage& canvas(std::size_t layer, std::size_t domain) {
    return *document.texture_sets[0].layers[layer].domain_storages[domain].canvas_storage();
  }
  // Takes the resolution from the layer itself, so the same tile number can exist in one layer and
  // not in another.
  RecordTileOutcome save(CanvasRecorder& r, std::size_t layer, std::size_t domain, std::uint64_t tile) {
    const auto res = document.texture_sets[0].layers[layer].resolution;
    return record_canvas_pages(r, 0, layer, domain, res[0], res[1], canvas(layer, domain), tile);
  }
  // The references below point into this object. Members are initialised in the order of their
  // declaration, so the owner has to stay first.
  testing::EditorHandle owner = testing::make_editor_handle();
  EditorState& editor = *owner;
  // Reached through the support unit: the editor's definition would double this file's
  // compile cost.
  model::Model& document = testing::model_of(editor);
  DocumentHistory& history = testing::history_of(editor);
};

TEST_F(CanvasRecord, SavesEachTileOnceInFirstSaveOrder) {
  CanvasRecorder r(new_history_recorder("history.tool.brush"));
  EXPECT_EQ(save(r, 0, 1, 11), RecordTileOutcome::Recorded);
  // The second save must keep the first file: in a stroke the tile may have been painted by then,
  // and saving again would overwrite the texels that undo needs.
  EXPECT_EQ(save(r, 0, 1, 11), RecordTileOutcome::AlreadyRecorded);
  EXPECT_EQ(save(r, 0, 2, 11), RecordTileOutcome::Recorded);  // another domain, another key
  EXPECT_EQ(save(r, 1, 1, 0), RecordTileOutcome::Recorded);   // another layer
  // The last tile is 11, so 12 is refused and leaves no file behind, as the list of three names
  // confirms.
  EXPECT_EQ(save(r, 0, 1, 12), RecordTileOutcome::NoSuchTile);
  EXPECT_EQ(file_names(r.header), (std::vector<std::string>{"0", "1", "2"}));

  auto first = model::read_canvas_tile_file(testing::file_bytes(folder_of(r.header) / "0"));
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(first->tile_idx, 11u);
  EXPECT_EQ(first->domain_idx, 1u);
  // Tile 11 is column 3, row 2: it starts at (768, 512) and is cut by the canvas edge to 1000 -
  // 768 = 232 by 600 - 512 = 88.
  EXPECT_EQ(*first->data, model::copy_canvas_tile(canvas(0, 1), {768, 512, 232, 88}));
  EXPECT_EQ(first->data->width(), 232u);
}

TEST_F(CanvasRecord, UndoAndRedoThroughCounterRecords) {
  const testing::ModelSnapshot before = testing::snapshot_model(document);
  CanvasRecorder r(new_history_recorder("history.tool.brush"));
  for (std::size_t d = 0; d < 4; ++d) {
    // Each domain is saved before its canvas is painted. Tiles 0, 3 and 11 cover a full tile, one
    // cut at the right edge and one cut at both edges.
    for (std::uint64_t t : {0u, 3u, 11u}) ASSERT_EQ(save(r, 0, d, t), RecordTileOutcome::Recorded);
    testing::fill_pattern(canvas(0, d), 99);  // paints the whole canvas, tiles included
  }
  // Texels outside the saved tiles stay painted after the undo.
  const testing::ModelSnapshot painted = testing::snapshot_model(document);
  // Restoring returns the counter record, filled with the painted texels as they stood just before
  // they were replaced.
  auto undone = make_canvas_record(std::move(r))->restore(new_history_recorder("history.tool.brush"), editor);
  const auto& base = document.texture_sets[0].layers[0];
  for (std::size_t d = 0; d < 4; ++d) {
    const auto& now = *base.domain_storages[d].canvas_storage();
    const auto& old = *before->texture_sets[0].layers[0].domain_storages[d].canvas_storage();
    const auto& paint = *painted->texture_sets[0].layers[0].domain_storages[d].canvas_storage();
    for (std::uint64_t t : {0u, 3u, 11u}) {
      const auto rect = *model::canvas_tile_rect(256, 1000, 600, t);
      EXPECT_EQ(model::copy_canvas_tile(now, rect), model::copy_canvas_tile(old, rect)) << d << " " << t;
    }
    // Tile 5 was not saved, so the undo has no texels for it and must leave the paint there.
    const auto untouched = *model::canvas_tile_rect(256, 1000, 600, 5);
    EXPECT_EQ(model::copy_canvas_tile(now, untouched), model::copy_canvas_tile(paint, untouched));
  }
  // Four domains with three tiles each.
  ASSERT_EQ(static_cast<CanvasHistoryRecord&>(*undone).tile_count(), 12u);
  auto redone = undone->restore(new_history_recorder("history.tool.brush"), editor);
  // The whole model can be compared here: the redo puts back the painted tiles, and the undo had
  // not touched the rest.
  EXPECT_TRUE(testing::same_model(document, *painted));
  EXPECT_EQ(static_cast<CanvasHistoryRecord&>(*redone).tile_count(), 12u);
}

// A click that laid no dab files a record without tiles, whose folder never exists.
TEST_F(CanvasRecord, AnEntryWithoutTilesDoesNotStopASeveralStepUndoOrRedo) {
  const model::CanvasStorage before = canvas(0, 1);
  CanvasRecorder painted(new_history_recorder("history.tool.brush"));
  ASSERT_EQ(save(painted, 0, 1, 0), RecordTileOutcome::Recorded);
  testing::fill_pattern(canvas(0, 1), 99);
  push_history_record(history, make_canvas_record(std::move(painted)));
  // The newest entry is the one without tiles, so the undo meets it first. If its missing folder
  // counted as a failure, the painted entry behind it would not be reached.
  push_history_record(history, make_canvas_record(CanvasRecorder(new_history_recorder("history.tool.brush"))));
  const model::CanvasStorage after = canvas(0, 1);
  const auto tile = *model::canvas_tile_rect(256, 1000, 600, 0);

  // Five steps are asked for but two exist, so the return value is the number of steps really
  // taken.
  EXPECT_EQ(undo_history(editor, 5), 2u);
  EXPECT_EQ(history.redo.size(), 2u);
  EXPECT_EQ(model::copy_canvas_tile(canvas(0, 1), tile), model::copy_canvas_tile(before, tile));
  EXPECT_EQ(redo_history(editor, 5), 2u);
  EXPECT_EQ(history.undo.size(), 2u);
  EXPECT_EQ(model::copy_canvas_tile(canvas(0, 1), tile), model::copy_canvas_tile(after, tile));
}

// Saved tiles tell whether the texels changed since: any texel of any tile, in every format;
// a tile that cannot be compared counts as changed.
TEST_F(CanvasRecord, ChangedTexelsComparesTheSavedTilesWithTheCanvases) {
  EXPECT_FALSE(canvas_record_changed_texels(
      static_cast<CanvasHistoryRecord&>(*make_canvas_record(CanvasRecorder(new_history_recorder("b")))), document));
  CanvasRecorder r(new_history_recorder("history.tool.brush"));
  for (std::size_t d = 0; d < 4; ++d)
    for (std::uint64_t t : {0u, 3u, 11u}) ASSERT_EQ(save(r, 0, d, t), RecordTileOutcome::Recorded);
  const auto record = make_canvas_record(std::move(r));
  const auto& saved = static_cast<const CanvasHistoryRecord&>(*record);
  EXPECT_FALSE(canvas_record_changed_texels(saved, document));

  // One texel of the last tile saved (tile 11 starts at (768, 512)), then one outside every
  // saved tile.
  const std::size_t inside = 800 + 550 * 1000, outside = 300 + 300 * 1000;
  // Changes a texel by the least step its format has. Single-channel texels are plain numbers;
  // colours get a change in alpha alone, so a comparison that looked at the other channels only
  // would miss it. The cast back is needed because small integers are promoted by the addition.
  const auto nudge = [](auto& texel) {
    using T = std::remove_cvref_t<decltype(texel)>;
    if constexpr (std::is_arithmetic_v<T>) {
      texel = T(texel + 1);
    } else {
      texel.a = decltype(texel.a)(texel.a + 1);
    }
  };
  for (std::size_t d = 0; d < 4; ++d) {
    model::CanvasStorage& c = canvas(0, d);
    std::visit([&](auto& data) { nudge(data.pages[0][outside]); }, c.value);
    EXPECT_FALSE(canvas_record_changed_texels(saved, document)) << "a texel outside the saved tiles, domain " << d;
    std::visit([&](auto& data) { nudge(data.pages[0][inside]); }, c.value);
    EXPECT_TRUE(canvas_record_changed_texels(saved, document)) << "domain " << d;
    // The same record is restored once per domain and compared again afterwards, so a restore must
    // leave the record's own files readable.
    record->restore(new_history_recorder("history.tool.brush"), editor);  // puts the saved tiles back
    EXPECT_FALSE(canvas_record_changed_texels(saved, document)) << "domain " << d;
  }

  document.texture_sets[0].layers.pop_back();
  EXPECT_FALSE(canvas_record_changed_texels(saved, document)) << "only layer 0 was saved";
  document.texture_sets[0].layers[0].domain_storages[2] = model::DomainStorage::constant({});
  EXPECT_TRUE(canvas_record_changed_texels(saved, document)) << "a canvas that went counts as changed";
}

TEST_F(CanvasRecord, SkippedFilesChangeNothingAndAddNothingToTheCounterRecord) {
  const HistoryRecorder header = new_history_recorder("x");
  // The files below are written by hand rather than through save, so the folder has to be made
  // first.
  ASSERT_TRUE(create_recorder_directory(header).ok());
  const auto write = [&](int n, const model::CanvasTileRecord& rec) {
    // The byte pointer comes from a temporary that lives until the end of this statement, so
    // fetching it and writing it must stay in one expression.
    std::ofstream(folder_of(header) / std::to_string(n), std::ios::binary)
        .write(reinterpret_cast<const char*>(model::write_canvas_tile_file(rec).bytes().data()),
               static_cast<std::streamsize>(model::write_canvas_tile_file(rec).size));
  };
  // Builds a record with the true size of an existing tile but filled with another pattern, so
  // that texels restored to a wrong place would show up in the model comparison.
  const auto tile_of = [&](std::size_t layer, std::size_t domain, std::uint64_t t) {
    const auto res = document.texture_sets[0].layers[layer].resolution;
    model::CanvasTileRecord rec{0, layer, domain, 256, t, {}};
    rec.data = model::copy_canvas_tile(canvas(layer, domain), *model::canvas_tile_rect(256, res[0], res[1], t));
    testing::fill_pattern(*rec.data, 1234);
    return rec;
  };
  document.texture_sets[0].layers[0].domain_storages[2] = model::DomainStorage::constant({});
  int n = 0;
  write(n++, {5, 0, 1, 256, 0, tile_of(0, 1, 0).data});        // no such texture set
  write(n++, {0, 7, 1, 256, 0, tile_of(0, 1, 0).data});        // no such layer
  write(n++, {0, 0, 9, 256, 0, tile_of(0, 1, 0).data});        // no such domain
  write(n++, {0, 0, 2, 256, 0, std::nullopt});                 // now a constant
  // Tile 3 is the last column of the top row and 232 wide, while the data keeps the 256 of tile 0.
  auto wrong_size = tile_of(0, 1, 0);
  wrong_size.tile_idx = 3;                                     // 256 wide where 232 fit
  write(n++, wrong_size);
  write(n++, {0, 0, 1, 256, 12, tile_of(0, 1, 11).data});      // no tile 12
  std::ofstream(folder_of(header) / std::to_string(n++)) << "abc";  // shorter than 4 bytes
  write(n++, {0, 0, 3, 256, 4, std::nullopt});                 // absent data: counter only
  const testing::ModelSnapshot before = testing::snapshot_model(document);
  auto counter = std::make_unique<CanvasHistoryRecord>(CanvasRecorder(header))
                     ->restore(new_history_recorder("x"), editor);
  EXPECT_TRUE(testing::same_model(document, *before));
  // Eight files go in. Seven are skipped; the one with absent data writes nothing to the canvas
  // but still has its present tile saved for the way back.
  EXPECT_EQ(static_cast<CanvasHistoryRecord&>(*counter).tile_count(), 1u);
  // The counter record numbers its own files from 0, whatever number the source file had.
  EXPECT_EQ(file_names(*counter->recorder()), (std::vector<std::string>{"0"}));

  // An empty folder restores nothing.
  auto empty = std::make_unique<CanvasHistoryRecord>(CanvasRecorder(new_history_recorder("x")))
                   ->restore(new_history_recorder("x"), editor);
  EXPECT_EQ(static_cast<CanvasHistoryRecord&>(*empty).tile_count(), 0u);
  EXPECT_TRUE(testing::same_model(document, *before));
}

TEST_F(CanvasRecord, DamageAtEveryByteSkipsThatFileAlone) {
  // Small canvases keep the thousands of restores quick.
  document.texture_sets[0].layers = {testing::patterned_layer(document, "Small", 260, 8, 3)};
  // At 260 by 8 the canvas has two tiles, 256 and 4 wide. The order of the two saves matters: the
  // intact tile becomes file 0 and the one to be damaged file 1.
  CanvasRecorder r(new_history_recorder("x"));
  ASSERT_EQ(save(r, 0, 2, 0), RecordTileOutcome::Recorded);  // 256 x 8 FloatColor
  ASSERT_EQ(save(r, 0, 0, 1), RecordTileOutcome::Recorded);  // 4 x 8 ByteChannel
  const HistoryRecorder header = r.header;
  const fs::path victim = folder_of(header) / "1";
  const std::vector<std::byte> good = testing::file_bytes(victim);
  // Copied before the painting below, as the texels that file 0 must bring back in each round.
  const model::CanvasStorage saved_first = model::copy_canvas_tile(canvas(0, 2), {0, 0, 256, 8});
  for (std::size_t d = 0; d < 4; ++d) testing::fill_pattern(canvas(0, d), 5);
  const testing::ModelSnapshot painted = testing::snapshot_model(document);
  const auto undo_once = [&](const std::vector<std::byte>& damaged, const std::string& what) {
    // Back to the painted state first; otherwise the texels restored in the previous round would
    // satisfy the check even if this round restored nothing.
    testing::restore_model(document, *painted);
    std::ofstream(victim, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(damaged.data()), static_cast<std::streamsize>(damaged.size()));
    // Restored by header alone: no record owns the folder, so the files stay for the next round.
    (void)restore_canvas_record(header, new_history_recorder("x"), editor);
    const auto& layer = document.texture_sets[0].layers[0];
    // The other file still restores. (A flipped bit may make a valid record of another tile.)
    EXPECT_EQ(model::copy_canvas_tile(*layer.domain_storages[2].canvas_storage(), {0, 0, 256, 8}), saved_first)
        << what;
  };
  // Cuts run from an empty file up to one byte short of the whole.
  for (std::size_t cut = 0; cut < good.size(); ++cut) undo_once({good.begin(), good.begin() + static_cast<long>(cut)}, "cut " + std::to_string(cut));
  for (std::size_t i = 0; i < good.size(); ++i) {
    // Lowest, middle and highest bit, masks 1, 8 and 128, for each byte of the file.
    for (int bit : {0, 3, 7}) {
      std::vector<std::byte> flipped = good;
      flipped[i] ^= std::byte(1u << bit);
      undo_once(flipped, "flip " + std::to_string(i) + "." + std::to_string(bit));
    }
  }
  // No record took over this folder, so it has to be removed by hand.
  remove_recorder_directory(header.id);
}

}  // namespace
}  // namespace orvel
