// Layer stack actions, the layer span and order records behind them, and the domain actions.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "application/notification_center.h"
#include "core/model/byte_sink.h"
#include "core/model/canvas_storage.h"
#include "core/model/record_writer.h"
#include "core/model/history_reader.h"
#include "core/model/validate.h"
#include "core/state/app_message.h"
#include "core/state/editor_action.h"
#include "core/state/editor_state.h"
#include "core/state/history_message.h"
#include "core/state/layer_actions.h"
#include "core/state/layer_record.h"
#include "editor_test_support.h"
#include "history_test_support.h"
#include "notified_editor.h"

namespace orvel {
namespace {

using model::CanvasFormat;

// The domains have to exist before set() makes layers, because each layer carries one storage per
// domain. Index 0 is the mask and custom[i] has domain index i + 1; the custom ones start as
// ByteColor, FloatColor and FloatChannel.
struct Fixture : testing::NotifiedEditor {
  Fixture() { testing::add_format_domains(editor.model); }

  // One texture set with layers of the given names, each 2 x 2 and patterned.
  model::TextureSet& set(std::vector<std::string> names, std::optional<model::Index> active) {
    // Each layer gets its own seed, so its texels differ from its neighbours' and a mixed-up layer
    // shows in a comparison. The reference resolution of 8 x 4 differs from the layers' 2 x 2 on
    // purpose: a new layer's size tells which of the two was used.
    model::TextureSet s;
    s.name = "set";
    std::uint32_t seed = 1;
    for (auto& n : names) s.layers.push_back(testing::patterned_layer(editor.model, n, 2, 2, seed++));
    s.active_layer_idx = active;
    s.reference_resolution = {8, 4};
    editor.model.texture_sets.push_back(std::move(s));
    // The reference points into the texture_sets vector and is dangling once another set is pushed
    // or the vector is replaced. The tests go through set0(), which looks the set up afresh.
    return editor.model.texture_sets.back();
  }
  model::TextureSet& set0() { return editor.model.texture_sets[0]; }
  std::vector<std::string> names() {
    std::vector<std::string> out;
    for (auto& l : set0().layers) out.push_back(l.name);
    return out;
  }
};

// One row of the table: the starting layers from bottom to top with the active index, the messages
// to send, and the checks. act and check get the same Fixture, so check can send or undo further.
struct StackCase {
  std::string what;
  std::vector<std::string> layers;
  std::optional<model::Index> active;
  std::function<void(Fixture&)> act;
  std::function<void(Fixture&)> check;
};

TEST(LayerStackActions, Table) {
  using M = AppMessage;
  const std::vector<StackCase> cases = {
      {"move 1 to 3 around active 2", {"a", "b", "c", "d"}, 2,
       [](Fixture& f) { f.send(M::RepositionLayer{0, 1, 3}); },
       [](Fixture& f) {
         // The target index counts after the layer is taken out: removing b leaves a, c, d, and
         // inserting at 3 puts it last. The active layer c slides from 2 to 1, so the index
         // follows the layer and not the slot. The message counts positions from 1, hence 4.
         EXPECT_EQ(f.names(), (std::vector<std::string>{"a", "c", "d", "b"}));
         EXPECT_EQ(f.set0().active_layer_idx, 1u);
         EXPECT_EQ(f.messages(), std::vector<std::string>{"Layer moved to position 4"});
         EXPECT_EQ(f.editor.history.undo.size(), 1u);
       }},
      {"move 3 to 1 around active 2", {"a", "b", "c", "d"}, 2,
       [](Fixture& f) { f.send(M::RepositionLayer{0, 3, 1}); },
       [](Fixture& f) { EXPECT_EQ(f.set0().active_layer_idx, 3u); }},
      {"move the active layer", {"a", "b", "c", "d"}, 1, [](Fixture& f) { f.send(M::RepositionLayer{0, 1, 3}); },
       [](Fixture& f) {
         // When the moved layer is itself the active one, the active index goes along to the
         // target, 1 to 3 here.
         EXPECT_EQ(f.set0().active_layer_idx, 3u);
         EXPECT_EQ(f.set0().layers[3].name, "b");
       }},
      {"move to the same index", {"a", "b"}, 0, [](Fixture& f) { f.send(M::RepositionLayer{0, 1, 1}); },
       [](Fixture& f) {
         // Moving a layer onto its own index is no change, so neither an undo step nor a message
         // may appear.
         EXPECT_TRUE(f.editor.history.undo.empty());
         EXPECT_TRUE(f.messages().empty());
       }},
      {"delete the active top layer of three", {"a", "b", "c"}, 2, [](Fixture& f) { f.send(M::DeleteLayer{0, 2}); },
       [](Fixture& f) {
         // Index 2 is gone after the delete, so the active index drops to the new top layer at 1.
         EXPECT_EQ(f.set0().active_layer_idx, 1u);
         EXPECT_EQ(f.messages(), std::vector<std::string>{"Layer 'c' deleted"});
       }},
      {"delete the only layer", {"a"}, 0, [](Fixture& f) { f.send(M::DeleteLayer{0, 0}); },
       [](Fixture& f) {
         // An empty stack has no valid index, so the active layer becomes none rather than 0.
         EXPECT_TRUE(f.set0().layers.empty());
         EXPECT_EQ(f.set0().active_layer_idx, std::nullopt);
       }},
      {"delete a layer that is not there", {"a"}, 0, [](Fixture& f) { f.send(M::DeleteLayer{0, 1}); },
       [](Fixture& f) {
         // An index past the stack is ignored as a whole, without a step that undo would later
         // have to cope with.
         EXPECT_EQ(f.names().size(), 1u);
         EXPECT_TRUE(f.editor.history.undo.empty());
       }},
      {"duplicate Base 2", {"Base", "Base 2", "Base 3"}, 0, [](Fixture& f) { f.send(M::DuplicateLayer{0, 1}); },
       [](Fixture& f) {
         // The trailing number is cut off and the first free one from 2 upward is used: "Base 2"
         // gives "Base", 2 and 3 are taken, so 4. "Scan 007" becomes "Scan 2" by the same path,
         // which shows the count does not go on from the old number. In "Layer 2b" the end is not
         // a number, so the whole name is kept.
         EXPECT_EQ(f.set0().layers[2].name, "Base 4");
         EXPECT_EQ(f.set0().layers[2].domain_storages, f.set0().layers[1].domain_storages);
         // The copy goes in directly above its source and becomes the active layer.
         EXPECT_EQ(f.set0().active_layer_idx, 2u);
         EXPECT_EQ(f.messages(), std::vector<std::string>{"Layer duplicated as 'Base 4'"});
       }},
      {"duplicate Base", {"Base", "Base 2", "Base 3"}, 0, [](Fixture& f) { f.send(M::DuplicateLayer{0, 0}); },
       [](Fixture& f) { EXPECT_EQ(f.set0().layers[1].name, "Base 4"); }},
      {"duplicate Layer 2b", {"Layer 2b"}, 0, [](Fixture& f) { f.send(M::DuplicateLayer{0, 0}); },
       [](Fixture& f) { EXPECT_EQ(f.set0().layers[1].name, "Layer 2b 2"); }},
      {"duplicate Scan 007", {"Scan 007"}, 0, [](Fixture& f) { f.send(M::DuplicateLayer{0, 0}); },
       [](Fixture& f) { EXPECT_EQ(f.set0().layers[1].name, "Scan 2"); }},
      {"add without an active layer", {"a", "b"}, std::nullopt, [](Fixture& f) { f.send(M::AddLayer{0, 0}); },
       [](Fixture& f) {
         // Without an active layer the new one goes on top; with one it goes directly above it, as
         // the next case shows. The default name takes the layer count plus one, so two layers
         // give "Layer 3".
         EXPECT_EQ(f.names(), (std::vector<std::string>{"a", "b", "Layer 3"}));
         EXPECT_EQ(f.set0().active_layer_idx, 2u);
         EXPECT_EQ(f.set0().layers[2].resolution, (model::IVec2{8, 4}));
         // The new layer needs a storage for each domain in the matching format, which is what the
         // model check covers here.
         EXPECT_TRUE(model::validate_model(f.editor.model).ok());
         EXPECT_EQ(f.messages(), std::vector<std::string>{"Layer 'Layer 3' added"});
       }},
      {"add above active 0", {"a", "b"}, 0, [](Fixture& f) { f.send(M::AddLayer{0, 0}); },
       [](Fixture& f) { EXPECT_EQ(f.names(), (std::vector<std::string>{"a", "Layer 3", "b"})); }},
      {"reference 0 x 512", {}, std::nullopt,
       [](Fixture& f) {
         // A reference resolution with a zero side cannot size a layer, and the pair is replaced
         // as a whole: the result is 1024 x 1024, not 1024 x 512.
         f.set0().reference_resolution = {0, 512};
         f.send(M::AddLayer{0, 0});
       },
       [](Fixture& f) { EXPECT_EQ(f.set0().layers[0].resolution, (model::IVec2{1024, 1024})); }},
      {"fill layer storages", {}, std::nullopt, [](Fixture& f) { f.send(M::AddLayer{0, 1}); },
       [](Fixture& f) {
         const auto& s = f.set0().layers[0].domain_storages;
         // One mask and three custom domains. The ASSERT stops the case before the indexing below
         // could run past the end.
         ASSERT_EQ(s.size(), 4u);
         const auto* mask = s[0].canvas_storage();
         ASSERT_NE(mask, nullptr);
         const auto& r8 = std::get<model::CanvasStorage::R8>(mask->value);
         ASSERT_EQ(r8.pages.size(), 1u);
         // The mask starts fully opaque over the reference size: 8 x 4 gives 32 texels of 255. The
         // remaining storages are opaque black constants and hold no texels.
         EXPECT_EQ(r8.pages[0], model::CanvasPage<std::uint8_t>(std::vector<std::uint8_t>(32, 255)));
         for (std::size_t d = 1; d < 4; ++d) EXPECT_EQ(s[d], model::DomainStorage::constant({0, 0, 0, 1}));
       }},
      {"opacity 1.5 and -0.2", {"a", "b"}, 0,
       [](Fixture& f) {
         // Values outside 0 to 1 are clamped, not refused.
         f.send(M::SetLayerOpacity{0, 0, 1.5f});
         f.send(M::SetLayerOpacity{0, 1, -0.2f});
       },
       [](Fixture& f) {
         EXPECT_EQ(f.set0().layers[0].blend_factor, 1.0f);
         EXPECT_EQ(f.set0().layers[1].blend_factor, 0.0f);
       }},
      // Nothing a file holds changes: no step, so a saved document stays saved.
      {"scene actions that change nothing file no step", {"a", "b"}, 1,
       [](Fixture& f) {
         // There is no layer 5, so this and the rename below are dropped. The remaining messages
         // name real layers but carry the value already there.
         f.send(M::ActivateLayer{0, 5});
         f.send(M::RenameLayer{0, 5, "x"});
         f.send(M::ActivateLayer{0, 1});
         f.send(M::SetLayerVisibility{0, 0, f.set0().layers[0].visible});
         f.send(M::SetLayerOpacity{0, 0, f.set0().layers[0].blend_factor});
         f.send(M::SetLayerOpacity{0, 0, 7.0f});  // clamps to the 1 it has
         f.send(M::SetLayerBlendMode{0, 1, f.set0().layers[1].blend_mode});
         f.send(M::RenameLayer{0, 1, "b"});
       },
       [](Fixture& f) {
         EXPECT_TRUE(f.editor.history.undo.empty());
         // Renaming to the same name is still announced though it files no step. The rename of
         // layer 5 is not, so exactly one message is left.
         EXPECT_EQ(f.messages(), std::vector<std::string>{"Layer renamed to 'b'"});
       }},
      {"the same actions with a new value each file a step", {"a", "b"}, 1,
       [](Fixture& f) {
         // Counterpart of the case above: four real changes, four steps. Steps of different kinds
         // are not merged into one.
         f.send(M::ActivateLayer{0, 0});
         f.send(M::SetLayerVisibility{0, 0, !f.set0().layers[0].visible});
         f.send(M::SetLayerOpacity{0, 0, 0.5f});
         f.send(M::RenameLayer{0, 1, "c"});
       },
       [](Fixture& f) { EXPECT_EQ(f.editor.history.undo.size(), 4u); }},
  };
  // A fresh Fixture for each case keeps history, messages and the model of one row out of the
  // next. The trace puts the row's text into a failure, as the checks sit in lambdas.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    f.set(c.layers, c.active);
    c.act(f);
    c.check(f);
  }
}

// Builds a one-channel canvas from a plain list of texels in row order. The list becomes the whole
// first page, so w * h has to match its length and the canvas has to fit on one page. An empty
// list keeps the zero fill and leaves pages[0] untouched, which the 0 x 0 canvas below relies on.
model::CanvasStorage r8(std::int32_t w, std::int32_t h, std::vector<std::uint8_t> texels) {
  auto c = model::allocate_byte_channel_pages(w, h, 0);
  if (!texels.empty()) c->pages[0] = std::move(texels);
  return model::CanvasStorage{std::move(*c)};
}

TEST(ResampleCanvasNearest, RepeatsAndPicksSourceTexels) {
  // Each source texel becomes a 2 x 2 block, since target columns 0 to 3 map to source columns 0,
  // 0, 1, 1.
  const auto up = model::resample_canvas_nearest(r8(2, 2, {1, 2, 3, 4}), 4, 4);
  EXPECT_EQ(std::get<model::CanvasStorage::R8>(up->value).pages[0],
            (std::vector<std::uint8_t>{1, 1, 2, 2, 1, 1, 2, 2, 3, 3, 4, 4, 3, 3, 4, 4}));
  std::vector<std::uint8_t> four(16);
  for (std::uint8_t i = 0; i < 16; ++i) four[i] = i;
  // Source index is target * 4 / 3 rounded down, giving 0, 1, 2 for both rows and columns. The
  // fourth row and column are therefore not sampled.
  const auto down = model::resample_canvas_nearest(r8(4, 4, four), 3, 3);
  EXPECT_EQ(std::get<model::CanvasStorage::R8>(down->value).pages[0],
            (std::vector<std::uint8_t>{0, 1, 2, 4, 5, 6, 8, 9, 10}));
  // A zero side is a valid result, not an error. The other way round, with no source texel to
  // pick, the result is filled with zeros.
  const auto empty = model::resample_canvas_nearest(r8(4, 4, four), 0, 3);
  EXPECT_EQ(empty->width(), 0u);
  const auto from_empty = model::resample_canvas_nearest(r8(0, 0, {}), 2, 1);
  EXPECT_EQ(std::get<model::CanvasStorage::R8>(from_empty->value).pages[0], (std::vector<std::uint8_t>{0, 0}));
}

// Larger than the cases above: every texel of the result is the source texel its row and
// column map to, and the same size gives an equal canvas.
TEST(ResampleCanvasNearest, EveryTexelIsTheOneItsRowAndColumnMapTo) {
  constexpr std::int32_t kW = 211, kH = 97;
  std::vector<std::uint8_t> texels(std::size_t{kW} * kH);
  // The cast wraps at 256. Adding the row number i / kW to the running count makes the pattern
  // differ between rows too.
  for (std::size_t i = 0; i < texels.size(); ++i) texels[i] = static_cast<std::uint8_t>(i * 7 + i / kW);
  const model::CanvasStorage source = r8(kW, kH, texels);
  // The same size first, then two that mix directions: 500 x 31 stretches columns and drops rows,
  // 64 x 200 does the reverse. Swapped width and height would show up in both.
  for (const auto& [w, h] : {std::pair{kW, kH}, std::pair{500, 31}, std::pair{64, 200}}) {
    const auto out = model::resample_canvas_nearest(source, w, h);
    ASSERT_TRUE(out.ok());
    const auto& page = std::get<model::CanvasStorage::R8>(out->value).pages.at(0);
    ASSERT_EQ(page.size(), std::size_t(w) * h);
    for (std::int64_t y = 0; y < h; ++y) {
      for (std::int64_t x = 0; x < w; ++x) {
        // Multiplying before dividing keeps the mapping exact. At width 500, column 499 reads 499
        // * 211 / 500 = 210, the last source column, so the index stays inside the row. ASSERT
        // ends the test at the first wrong texel instead of reporting thousands.
        ASSERT_EQ(page[y * w + x], texels[(y * kH / h) * kW + x * kW / w]) << w << "x" << h << " at " << x << "," << y;
      }
    }
  }
  EXPECT_EQ(*model::resample_canvas_nearest(source, kW, kH), source);
}

TEST(ResizeLayer, HugeIsRefusedAndZeroIsKept) {
  Fixture f;
  f.set({"a"}, 0);
  // A copy, not a reference, so it still holds the old texels after the layer changes.
  const auto before = f.set0().layers[0];
  f.send(AppMessage::ResizeLayer{0, 0, 70000, 70000});
  EXPECT_EQ(f.set0().layers[0], before);
  EXPECT_TRUE(f.editor.history.undo.empty());
  // The count is asserted first because the next line indexes the snapshot.
  ASSERT_EQ(f.center->snapshot().size(), 1u);
  EXPECT_EQ(f.center->snapshot()[0].notification.kind, NotificationKind::Error);
  EXPECT_EQ(f.messages().back(), "Layer size 70000 x 70000 is too large");

  // Past the device's largest texture side, however small the canvases.
  f.editor.max_texture_side = 16;
  // One side past the limit is enough: 17 x 1 has few texels but is refused.
  f.send(AppMessage::ResizeLayer{0, 0, 17, 1});
  EXPECT_EQ(f.set0().layers[0], before);
  f.send(AppMessage::AddLayer{0, 0});  // the reference resolution 8 x 4 fits
  EXPECT_EQ(f.set0().layers.size(), 2u);
  // Takes the added layer away again, so the history is empty before the resize below.
  EXPECT_EQ(undo_history(f.editor, 1), 1u);
  f.editor.max_texture_side.reset();

  // Unlike the oversized request, an empty layer is allowed and files a step. Nothing is left of
  // the texels in the layer itself, so the undo below can only bring them back from the record.
  f.send(AppMessage::ResizeLayer{0, 0, 0, 0});
  EXPECT_EQ(f.set0().layers[0].resolution, (model::IVec2{0, 0}));
  EXPECT_TRUE(model::validate_model(f.editor.model).ok());
  EXPECT_EQ(f.messages().back(), "Layer resized to 0x0");
  EXPECT_EQ(undo_history(f.editor, 1), 1u);
  EXPECT_EQ(f.set0().layers[0], before);
}

// ---- records ------------------------------------------------------------------------------

TEST(LayerSpanRecord, DeleteUndoRedoGivesIdenticalLayers) {
  Fixture f;
  f.set({"a", "b", "c", "d", "e"}, 4);
  const auto start = f.editor.model.texture_sets;
  f.send(AppMessage::DeleteLayer{0, 2});
  const auto deleted = f.editor.model.texture_sets;
  // The deleted layer lies below the active one, so index 4 becomes 3 and still means layer e.
  EXPECT_EQ(f.set0().active_layer_idx, 3u);
  EXPECT_EQ(undo_history(f.editor, 1), 1u);
  // Equality of layers does not count runtime ids: the layer read back has a new one, yet the sets
  // compare equal.
  EXPECT_EQ(f.editor.model.texture_sets, start);
  EXPECT_EQ(redo_history(f.editor, 1), 1u);
  EXPECT_EQ(f.editor.model.texture_sets, deleted);
}

TEST(LayerSpanRecord, AddedLayerComesBackWithItsPaint) {
  Fixture f;
  f.set({"a"}, 0);
  f.send(AppMessage::AddLayer{0, 0});
  // Paints straight into the canvas without filing a step. Undoing the add therefore has to save
  // the layer as it is at that moment; saving it at the time of the add would lose the paint on
  // redo.
  testing::fill_pattern(*f.set0().layers[1].domain_storages[1].canvas_storage(), 77);
  const auto painted = f.editor.model.texture_sets;
  EXPECT_EQ(undo_history(f.editor, 1), 1u);
  EXPECT_EQ(f.names(), std::vector<std::string>{"a"});
  EXPECT_EQ(f.set0().active_layer_idx, 0u);
  EXPECT_EQ(redo_history(f.editor, 1), 1u);
  EXPECT_EQ(f.editor.model.texture_sets, painted);
}

// Views key their rows on the runtime ids: a duplicate and a layer brought back by undo or
// redo are new objects with fresh ids, while the layers around them keep theirs.
TEST(LayerSpanRecord, DuplicatedAndRestoredLayersGetFreshRuntimeIds) {
  Fixture f;
  f.set({"a", "b", "c"}, 0);
  // Reads the ids anew on each call, in stack order, so the lists before and after an action can
  // be compared slot by slot.
  const auto ids = [&f] {
    std::vector<model::CardId> out;
    for (const auto& l : f.set0().layers) out.push_back(l.runtime_id.id);
    return out;
  };
  const std::vector<model::CardId> start = ids();
  f.send(AppMessage::DuplicateLayer{0, 0});
  std::vector<model::CardId> now = ids();
  ASSERT_EQ(now.size(), 4u);
  EXPECT_EQ(now[0], start[0]);
  // Ids are handed out in rising order, so a new one is larger than that of c, the last layer
  // made. The copy sits at 1 and pushes b and c up by one.
  EXPECT_GT(now[1], start[2]) << "the copy has an id of its own";
  EXPECT_EQ(now[2], start[1]);
  EXPECT_EQ(now[3], start[2]);

  const std::vector<model::CardId> before_delete = now;
  f.send(AppMessage::DeleteLayer{0, 2});
  EXPECT_EQ(undo_history(f.editor, 1), 1u);
  now = ids();
  ASSERT_EQ(now.size(), 4u);
  EXPECT_EQ(now[0], before_delete[0]);
  EXPECT_EQ(now[1], before_delete[1]);
  // The copy's id at index 1 was the newest before the delete, so a larger one here proves b was
  // made anew.
  EXPECT_GT(now[2], before_delete[1]) << "the layer read back is a new object";
  EXPECT_EQ(now[3], before_delete[3]);
  EXPECT_EQ(redo_history(f.editor, 1), 1u);
  EXPECT_EQ(undo_history(f.editor, 1), 1u);
  // Redo deletes the layer again and the second undo reads it from the record once more, which
  // gives yet another id.
  EXPECT_GT(ids()[2], now[2]);
}

// A span record made by hand: `layers` at `start`, replacing `inserted`.
std::unique_ptr<HistoryRecord> hand_span(Fixture& f, std::uint64_t start, std::uint64_t span, std::uint64_t inserted,
                                         std::optional<model::Index> active) {
  // record_layer_span takes the active index from the set itself, so the wanted one is put there
  // for the call and the real one put back after it.
  auto saved = f.set0().active_layer_idx;
  f.set0().active_layer_idx = active;
  HistoryRecorder r = new_history_recorder("span");
  // Saves span layers from start, and notes that a restore has to replace inserted layers at that
  // place. The two counts are independent: span 0 with inserted 3 means removing three and putting
  // none back.
  EXPECT_EQ(record_layer_span(r, f.editor.model.texture_sets, 0, start, span, inserted), LayerSpanOutcome::Done);
  f.set0().active_layer_idx = saved;
  return std::make_unique<LayerSpanHistoryRecord>(std::move(r));
}

TEST(LayerSpanRecord, RestoreChecksBeforeChanging) {
  Fixture f;
  f.set({"a", "b", "c"}, 0);
  // No active layer in the file: none after the restore.
  auto none = hand_span(f, 1, 1, 1, std::nullopt);
  // Changed after the record was made, so the restore has to bring back "b" and the counter-record
  // has to have saved "changed" before replacing it.
  f.set0().layers[1].name = "changed";
  auto counter = none->restore(new_history_recorder("c"), f.editor);
  EXPECT_EQ(f.names(), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(f.set0().active_layer_idx, std::nullopt);
  // The counter-record puts the changed layer back.
  counter->restore(new_history_recorder("d"), f.editor);
  EXPECT_EQ(f.names(), (std::vector<std::string>{"a", "changed", "c"}));

  // A span that no longer fits: three layers to replace at 1 in a set of three.
  auto wide = hand_span(f, 1, 0, 3, 0);
  const auto before = f.editor.model.texture_sets;
  wide->restore(new_history_recorder("e"), f.editor);
  // 1 + 3 passes the end of a stack of three. The range is checked first, so not even the layers
  // that do exist at 1 and 2 are removed.
  EXPECT_EQ(f.editor.model.texture_sets, before);

  // A layer whose storages no longer match the domains changes nothing.
  auto stale = hand_span(f, 0, 1, 1, 0);
  // The saved layer has a ByteColor canvas for this domain. Putting it back would leave a layer
  // that breaks the rule that canvas and domain formats match.
  f.editor.model.domains.custom[0].format = CanvasFormat::FloatChannel;
  stale->restore(new_history_recorder("f"), f.editor);
  EXPECT_EQ(f.editor.model.texture_sets, before);
}

TEST(LayerOrderRecord, MovesBackAndCountersAndRefusesOutOfRange) {
  Fixture f;
  f.set({"a", "b", "c", "d", "e"}, 0);
  // The numbers are the active index to set, the texture set, the index to take the layer from and
  // the index to insert it at. Here e moves from 4 to 1.
  LayerOrderHistoryRecord record(new_history_recorder("order"), 3, 0, 4, 1);
  auto counter = record.restore(new_history_recorder("c"), f.editor);
  EXPECT_EQ(f.names(), (std::vector<std::string>{"a", "e", "b", "c", "d"}));
  EXPECT_EQ(f.set0().active_layer_idx, 3u);
  auto& back = dynamic_cast<LayerOrderHistoryRecord&>(*counter);
  // The counter-record swaps the two indexes and holds the active index from before the restore,
  // so restoring it leads exactly back to the start.
  EXPECT_EQ(back.remove_idx, 1u);
  EXPECT_EQ(back.insert_idx, 4u);
  EXPECT_EQ(back.active_layer_idx, 0u);
  back.restore(new_history_recorder("d"), f.editor);
  EXPECT_EQ(f.names(), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
  EXPECT_EQ(f.set0().active_layer_idx, 0u);

  // Five layers end at index 4, so 5 is refused and the order stays. A record still comes back,
  // but without an active index.
  LayerOrderHistoryRecord outside(new_history_recorder("order"), 1, 0, 5, 1);
  auto none = outside.restore(new_history_recorder("e"), f.editor);
  EXPECT_EQ(f.names(), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
  EXPECT_EQ(dynamic_cast<LayerOrderHistoryRecord&>(*none).active_layer_idx, std::nullopt);
}

TEST(LayerSpanRecord, FileWithoutActiveLayerRestoresNone) {
  Fixture f;
  f.set({"a", "b"}, 1);
  // The map form with four entries, "active_layer_idx" left out.
  model::CompressedMemorySink sink;
  model::RecordEncoder out(sink);
  // The count has to equal the number of key and value pairs written below, or the reader would
  // look for an entry that is not there.
  ASSERT_TRUE(out.write_map_header(4).ok());
  ASSERT_TRUE(out.write_key("texture_set_idx").ok() && out.write_uint(0).ok());
  ASSERT_TRUE(out.write_key("start").ok() && out.write_uint(0).ok());
  ASSERT_TRUE(out.write_key("inserted_count").ok() && out.write_uint(1).ok());
  ASSERT_TRUE(out.write_key("layers").ok() && out.write_array_header(1).ok());
  ASSERT_TRUE(out.write_value(f.set0().layers[1]).ok());
  // Finishing comes before bytes() is read, so that the compressed data is complete.
  ASSERT_TRUE(sink.finish().ok());
  HistoryRecorder r = new_history_recorder("span");
  // The stream is a temporary and closes at the end of this statement, so the file is fully on
  // disk before the record reads it.
  std::ofstream((*create_recorder_directory(r) / "layers"), std::ios::binary)
      .write(reinterpret_cast<const char*>(sink.bytes().data()), static_cast<std::streamsize>(sink.bytes().size()));
  LayerSpanHistoryRecord record(std::move(r));
  record.restore(new_history_recorder("c"), f.editor);
  // One layer at 0 is replaced by the saved b, so a is gone and b appears twice. The active index
  // was 1 before; the absent entry turns it to none instead of leaving it.
  EXPECT_EQ(f.names(), (std::vector<std::string>{"b", "b"}));
  EXPECT_EQ(f.set0().active_layer_idx, std::nullopt);
}

// ---- domains --------------------------------------------------------------------------------

struct DomainCase {
  // Works like StackCase, but each row starts from the same set with layers a and b and a as the
  // active one.
  std::string what;
  std::function<void(Fixture&)> act;
  std::function<void(Fixture&)> check;
};

TEST(DomainActions, Table) {
  using M = AppMessage;
  const std::vector<DomainCase> cases = {
      {"add without a name",
       [](Fixture& f) {
         // Drops the last custom domain together with its storage in each layer, so the counts
         // still agree and the new domain lands at custom[2], the third.
         f.editor.model.domains.custom.pop_back();
         for (auto& l : f.set0().layers) l.domain_storages.pop_back();
         f.send(M::AddDomain{std::nullopt, model::DomainUsage::Roughness, CanvasFormat::ByteChannel});
       },
       [](Fixture& f) {
         EXPECT_EQ(f.editor.model.domains.custom[2].name.str(), "Domain 3");
         // Layers that already exist get a disabled storage for the new domain, so adding one
         // allocates no canvas.
         EXPECT_TRUE(f.set0().layers[0].domain_storages[3].is_disabled());
         EXPECT_EQ(f.messages(), std::vector<std::string>{"Domain 'Domain 3' added"});
         EXPECT_EQ(undo_history(f.editor, 1), 1u);
         EXPECT_EQ(f.editor.model.domains.custom.size(), 2u);
       }},
      {"removal shifts the later storages",
       [](Fixture& f) { f.send(M::RemoveDomain{1}); },
       [](Fixture& f) {
         const auto& s = f.set0().layers[0].domain_storages;
         ASSERT_EQ(s.size(), 3u);
         // With domain 1 gone, the FloatColor storage moves from index 2 to 1 and FloatChannel
         // from 3 to 2, in step with the domain list.
         EXPECT_EQ(s[1].canvas_storage()->format(), CanvasFormat::FloatColor);
         EXPECT_EQ(s[2].canvas_storage()->format(), CanvasFormat::FloatChannel);
         EXPECT_TRUE(model::validate_model(f.editor.model).ok());
         EXPECT_EQ(f.messages(), std::vector<std::string>{"Domain 'Color' removed"});
       }},
      {"index 0 records nothing",
       [](Fixture& f) {
         // Index 0 is the mask, which cannot be removed, renamed or given another format through
         // these messages. Index 9 is past the last domain.
         f.send(M::RemoveDomain{0});
         f.send(M::RenameDomain{0, "x"});
         f.send(M::SetDomainFormat{0, CanvasFormat::ByteColor});
         f.send(M::RenameDomain{9, "x"});
       },
       [](Fixture& f) {
         EXPECT_TRUE(f.editor.history.undo.empty());
         EXPECT_TRUE(f.messages().empty());
       }},
      {"ByteColor to ByteChannel and back",
       [](Fixture& f) {
         auto& c = std::get<model::CanvasStorage::Rgba8>(f.set0().layers[0].domain_storages[1].canvas_storage()->value);
         c.pages[0][0] = {200, 10, 20, 30};
         // Only canvases are converted. A constant is kept as a colour whatever the domain's
         // format, so it must come through unchanged.
         f.set0().layers[1].domain_storages[1] = model::DomainStorage::constant({0.1f, 0.2f, 0.3f, 0.4f});
         f.send(M::SetDomainFormat{1, CanvasFormat::ByteChannel});
       },
       [](Fixture& f) {
         const auto& r8 = std::get<model::CanvasStorage::R8>(f.set0().layers[0].domain_storages[1].canvas_storage()->value);
         EXPECT_EQ(r8.pages[0][0], 200);
         EXPECT_EQ(f.set0().layers[1].domain_storages[1], model::DomainStorage::constant({0.1f, 0.2f, 0.3f, 0.4f}));
         EXPECT_EQ(f.messages(), std::vector<std::string>{"Domain format updated"});
         f.send(M::SetDomainFormat{1, CanvasFormat::ByteColor});
         const auto& back = std::get<model::CanvasStorage::Rgba8>(f.set0().layers[0].domain_storages[1].canvas_storage()->value);
         // Going to one channel kept only red. On the way back red 200 fills all three colours and
         // alpha becomes 255, so 10, 20 and 30 are lost.
         EXPECT_EQ(back.pages[0][0], (model::Rgba8Texel{200, 200, 200, 255}));
         EXPECT_TRUE(model::validate_model(f.editor.model).ok());
       }},
      {"dithering on a float format or to its value",
       [](Fixture& f) {
         // Domain 2 is FloatColor, where the setting is not taken. Domain 1 already has it on, so
         // the second message changes nothing either.
         f.send(M::SetDomainStochasticDithering{2, false});
         f.send(M::SetDomainStochasticDithering{1, true});
       },
       [](Fixture& f) {
         EXPECT_TRUE(f.editor.model.domains.custom[1].stochastic_dithering);
         EXPECT_TRUE(f.editor.history.undo.empty());
         // The mask does accept this setting, unlike a rename or a new format, and it files a
         // step.
         f.send(M::SetDomainStochasticDithering{0, false});
         EXPECT_FALSE(f.editor.model.domains.mask.stochastic_dithering);
         EXPECT_EQ(f.editor.history.undo.size(), 1u);
       }},
      {"swap colours twice",
       [](Fixture& f) {
         const auto before = *f.editor.model.domains.custom[0].paint_color.borrow();
         f.send(M::SwapDomainPaintColors{1});
         const auto once = *f.editor.model.domains.custom[0].paint_color.borrow();
         // The two slots trade colour values but keep their own ids, so whatever refers to a slot
         // by id still finds it in place.
         EXPECT_EQ(once.primary.value, before.secondary.value);
         EXPECT_EQ(once.primary.id, before.primary.id);
         f.send(M::SwapAllDomainPaintColors{});
         // With the swap above and the one below this makes four swaps of domain 1, an even
         // number, so the start colours are back. Paint colours are outside the undo history.
         f.send(M::SwapDomainPaintColors{1});
         f.send(M::SwapAllDomainPaintColors{});
         EXPECT_EQ(*f.editor.model.domains.custom[0].paint_color.borrow(), before);
       },
       [](Fixture& f) { EXPECT_TRUE(f.editor.history.undo.empty()); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    f.set({"a", "b"}, 0);
    c.act(f);
    c.check(f);
  }
}

TEST(ConvertCanvasFormat, ReadsAndWritesEveryFormat) {
  auto f32 = model::allocate_canvas(CanvasFormat::FloatColor, 2, 1);
  std::get<model::CanvasStorage::Rgba32F>(f32->value).pages[0] = {{1.5f, -1.0f, 0.5f / 255.0f, 0.25f},
                                                                   {0.5f, 0.5f, 0.5f, 1.0f}};
  // Bytes are clamped and rounded to the nearest: 1.5 gives 255, -1 gives 0, 0.5 / 255 lands on
  // one half and goes up to 1, and 0.25 * 255 = 63.75 gives 64.
  const auto bytes = model::convert_canvas_format(*f32, CanvasFormat::ByteColor);
  EXPECT_EQ(std::get<model::CanvasStorage::Rgba8>(bytes->value).pages[0],
            (std::vector<model::Rgba8Texel>{{255, 0, 1, 64}, {128, 128, 128, 255}}));
  // Between float formats red is taken as it is, so 1.5 stays above 1. Widening it again repeats
  // the value in three colours with alpha 1.
  const auto channel = model::convert_canvas_format(*f32, CanvasFormat::FloatChannel);
  EXPECT_EQ(std::get<model::CanvasStorage::R32F>(channel->value).pages[0], (std::vector<float>{1.5f, 0.5f}));
  const auto grey = model::convert_canvas_format(*channel, CanvasFormat::FloatColor);
  EXPECT_EQ(std::get<model::CanvasStorage::Rgba32F>(grey->value).pages[0],
            (std::vector<model::Rgba32FTexel>{{1.5f, 1.5f, 1.5f, 1}, {0.5f, 0.5f, 0.5f, 1}}));
  // A canvas without texels still takes the new format and keeps its sides, here a height of 5.
  const auto empty = model::convert_canvas_format(*model::allocate_canvas(CanvasFormat::ByteColor, 0, 5),
                                                  CanvasFormat::ByteChannel);
  EXPECT_EQ(empty->format(), CanvasFormat::ByteChannel);
  EXPECT_EQ(empty->height(), 5u);
}

}  // namespace
}  // namespace orvel
