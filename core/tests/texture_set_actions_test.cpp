// Texture-set actions through the dispatcher: create, remove, rename, assign, the settings
// and the runtimes that follow the sets.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "application/notification_center.h"
#include "core/state/app_message.h"
#include "core/state/editor_action.h"
#include "core/state/editor_refresh.h"
#include "core/state/editor_state.h"
#include "core/state/history_message.h"
#include "editor_test_support.h"
#include "history_test_support.h"
#include "notified_editor.h"

namespace orvel {
namespace {

using M = AppMessage;

struct Fixture : testing::NotifiedEditor {
  // Three sets, each with one 4 x 2 layer, and one surface per given set index.
  explicit Fixture(std::vector<std::optional<model::Index>> surface_sets = {}) {
    // Adds the three custom domains that the card id test counts on.
    testing::add_format_domains(editor.model);
    for (int i = 0; i < 3; ++i) {
      model::TextureSet set;
      set.name = "set " + std::to_string(i);
      // The layers are 4, 8 and 12 wide and 2 high, so a display size tells which set a runtime
      // belongs to.
      set.layers.push_back(testing::patterned_layer(editor.model, "layer", 4 + 4 * i, 2, i));
      set.active_layer_idx = 0;
      set.reference_resolution = {64, 64};
      editor.model.texture_sets.push_back(std::move(set));
    }
    for (std::size_t i = 0; i < surface_sets.size(); ++i) {
      model::MeshSurface s;
      s.name = "surface " + std::to_string(i);
      // The index is stored unchecked: a surface may have no set, or name one that does not exist,
      // as the missing-set padding case needs.
      s.texture_set_idx = surface_sets[i];
      editor.model.surfaces.surfaces.push_back(std::move(s));
    }
    // Builds the runtimes from the model, so it has to follow the sets and surfaces added above.
    reset_document_runtime(editor);
    // Building the runtimes may leave geometry flags set. Clearing them means that a flag seen
    // later comes from the action under test.
    for (auto& r : editor.surface_runtimes) r.expanded_dirty = false;
    for (auto& v : editor.panel_view_states) {
      // Each panel gets an area of 64 x 32 and a dirty record with nothing marked in it, so
      // panels_refreshed() stays false until an action marks the panels.
      v.render_size = {64, 32};
      v.dirty = DirtyRects{{}, {}, {}, false, false};
    }
  }
  std::vector<std::optional<model::Index>> surface_sets() {
    std::vector<std::optional<model::Index>> out;
    for (auto& s : editor.model.surfaces.surfaces) out.push_back(s.texture_set_idx);
    return out;
  }
  // One flag per surface runtime, in surface order, so the result can be compared with a list
  // written in the order of the surfaces.
  std::vector<bool> flagged() {
    std::vector<bool> out;
    for (auto& r : editor.surface_runtimes) out.push_back(r.expanded_dirty);
    return out;
  }
  // Whether every runtime matches its set's display size.
  bool runtimes_in_step() {
    // The counts are compared first, so that the loop can index both lists by the same i.
    if (editor.texture_set_runtimes.size() != editor.model.texture_sets.size()) return false;
    for (std::size_t i = 0; i < editor.model.texture_sets.size(); ++i) {
      if (editor.texture_set_runtimes[i].display_resolution != model::display_resolution_of(editor.model.texture_sets[i])) {
        return false;
      }
    }
    return true;
  }
  bool panels_refreshed() {
    for (auto& v : editor.panel_view_states) {
      // A panel counts as refreshed only with both blits pending and at least one resample rect. A
      // panel without a dirty record does not.
      if (!v.dirty || !v.dirty->display_blit_pending || !v.dirty->tool_blit_pending || v.dirty->resample_rects.empty()) {
        return false;
      }
    }
    // With no panels the loop proves nothing, so that case is reported as not refreshed.
    return !editor.panel_view_states.empty();
  }
};

using Sets = std::vector<std::optional<model::Index>>;

bool all_tiles_dirty(const model::TextureSetRuntime& runtime) {
  auto bits = runtime.display_tile_dirty->read();
  BitVec all((*bits)->size());
  all.fill(true);
  // The size check keeps an empty bit set from passing, since it would equal the empty comparison
  // value.
  return (*bits)->size() > 0 && **bits == all;
}

TEST(TextureSetActions, RemoveRenumbersTheSurfacesAndUndoPutsTheSetBack) {
  Fixture f({0, 1, 2, std::nullopt});
  // A full copy, since sending the message changes the model in place.
  const auto before = f.editor.model;
  f.send(M::RemoveTextureSet{1});
  ASSERT_EQ(f.editor.model.texture_sets.size(), 2u);
  EXPECT_EQ(f.editor.model.texture_sets[1].name, "set 2");
  // With set 1 gone, its surface loses its set, the surface on set 2 moves down to 1, and the one
  // on set 0 keeps its index.
  EXPECT_EQ(f.surface_sets(), (Sets{0, std::nullopt, 1, std::nullopt}));
  EXPECT_TRUE(f.runtimes_in_step());
  // 12 x 2 is the layer size of the former set 2, so the runtime has moved down together with its
  // set.
  EXPECT_EQ(f.editor.texture_set_runtimes[1].display_resolution, (model::UVec2{12, 2}));
  EXPECT_TRUE(f.panels_refreshed());
  EXPECT_EQ(f.messages(), std::vector<std::string>{"Texture set removed"});
  ASSERT_EQ(f.editor.history.undo.size(), 1u);
  EXPECT_EQ(f.editor.history.undo.back()->recorder()->label, "Remove Texture Set");

  // The result is the number of steps undone. Stopping on a mismatch keeps the checks below from
  // reading a model that was never put back.
  ASSERT_EQ(undo_history(f.editor, 1), 1u);
  EXPECT_EQ(f.editor.model.texture_sets, before.texture_sets);
  EXPECT_EQ(f.surface_sets(), (Sets{0, 1, 2, std::nullopt}));
  EXPECT_TRUE(f.runtimes_in_step());
  ASSERT_EQ(redo_history(f.editor, 1), 1u);
  EXPECT_EQ(f.editor.model.texture_sets.size(), 2u);
  EXPECT_TRUE(f.runtimes_in_step());
}

TEST(TextureSetActions, RemovingAnIndexOutOfRangeDoesNothing) {
  Fixture f({2});
  // The three sets have the indices 0 to 2, so 3 is the first index out of range.
  f.send(M::RemoveTextureSet{3});
  EXPECT_EQ(f.editor.model.texture_sets.size(), 3u);
  EXPECT_TRUE(f.editor.history.undo.empty());
  EXPECT_TRUE(f.messages().empty());
}

TEST(TextureSetActions, CreateAppendsADefaultSetWithItsRuntime) {
  Fixture f({0});
  // An empty name is accepted and kept as it is, with no name made up for it.
  f.send(M::CreateTextureSet{""});
  ASSERT_EQ(f.editor.model.texture_sets.size(), 4u);
  const model::TextureSet& made = f.editor.model.texture_sets[3];
  EXPECT_EQ(made.name, "");
  EXPECT_TRUE(made.layers.empty());
  EXPECT_EQ(made.active_layer_idx, std::nullopt);
  EXPECT_EQ(made.reference_resolution, (model::UVec2{4096, 4096}));
  EXPECT_EQ(made.padding, 0u);
  EXPECT_EQ(made.display_mode, model::TextureSetDisplayMode::CpuDeferred);
  EXPECT_TRUE(f.runtimes_in_step());
  // With no layer to give a size, the runtime is 2048 x 2048 and not the 4096 x 4096 of the
  // reference resolution.
  EXPECT_EQ(f.editor.texture_set_runtimes[3].display_resolution, (model::UVec2{2048, 2048}));
  EXPECT_EQ(f.surface_sets(), (Sets{0}));
  EXPECT_EQ(f.messages(), std::vector<std::string>{"Texture set created"});
  ASSERT_EQ(undo_history(f.editor, 1), 1u);
  EXPECT_EQ(f.editor.model.texture_sets.size(), 3u);
  EXPECT_TRUE(f.runtimes_in_step());
}

TEST(TextureSetActions, SceneRecordedEditsAndTheirUndo) {
  struct Case {
    std::string what;
    AppMessage message;
    std::function<void(Fixture&)> check;  // after the action
    Sets flagged_surfaces_on;             // surfaces' sets whose geometry is flagged
    std::vector<std::string> messages;
    // Whether the action leaves one undo step. An action on a missing set or surface leaves none.
    bool entry;
    // Surface 0 is on set 1, surface 1 on set 2 and surface 2 on set 0. No surface shares its
    // index with its set, so code that mixes up the two is caught.
    Sets surfaces = {1, 2, 0};
  };
  // Padding and reference resolution flag the surfaces on the edited set. The padding case on set
  // 5 shows that they are found by index alone, whether or not that set exists. The assign case
  // flags nothing, because the sets of this fixture do not differ in padding or reference
  // resolution.
  const std::vector<Case> cases = {
      {"reference resolution 0 x 0", M::SetTextureSetReferenceResolution{1, 0, 0},
       [](Fixture& f) { EXPECT_EQ(f.editor.model.texture_sets[1].reference_resolution, (model::UVec2{0, 0})); },
       {1}, {"Texture set reference resolution updated"}, true},
      {"padding", M::SetTextureSetPadding{1, 7},
       [](Fixture& f) { EXPECT_EQ(f.editor.model.texture_sets[1].padding, 7u); }, {1}, {}, true},
      {"padding of a missing set still flags its surfaces", M::SetTextureSetPadding{5, 7}, [](Fixture&) {}, {5}, {},
       false, {1, 5, 0}},
      {"rename", M::RenameTextureSet{2, "Skin"},
       [](Fixture& f) { EXPECT_EQ(f.editor.model.texture_sets[2].name, "Skin"); }, {},
       {"Texture set renamed to 'Skin'"}, true},
      {"rename a missing set", M::RenameTextureSet{3, "Skin"}, [](Fixture&) {}, {}, {}, false},
      {"assign", M::AssignTextureSetToSurface{0, 2},
       [](Fixture& f) { EXPECT_EQ(f.editor.model.surfaces.surfaces[0].texture_set_idx, 2u); }, {},
       {"Texture set assigned to surface"}, true},
      {"assign to a missing surface", M::AssignTextureSetToSurface{9, 2}, [](Fixture&) {}, {}, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh editor for each case, so that the history count and the messages belong to this
    // action alone.
    Fixture f(c.surfaces);
    const auto before = f.editor.model;
    f.send(c.message);
    c.check(f);
    std::vector<bool> want;
    // Worked out from the surfaces after the action: with sets {1, 2, 0} and a padding change on
    // set 1 the expected flags are true, false, false.
    for (auto& s : f.editor.model.surfaces.surfaces) {
      want.push_back(std::find(c.flagged_surfaces_on.begin(), c.flagged_surfaces_on.end(), s.texture_set_idx) !=
                     c.flagged_surfaces_on.end());
    }
    EXPECT_EQ(f.flagged(), want);
    EXPECT_EQ(f.messages(), c.messages);
    EXPECT_EQ(f.editor.history.undo.size(), c.entry ? 1u : 0u);
    if (c.entry) {
      ASSERT_EQ(undo_history(f.editor, 1), 1u);
      // This holds after undoing a rename too, although the set's card id is then a new one,
      // because ids take no part in equality.
      EXPECT_EQ(f.editor.model.texture_sets, before.texture_sets);
      EXPECT_EQ(f.editor.model.surfaces.surfaces, before.surfaces.surfaces);
    }
  }
}

// Undo and redo of a change to what a surface's padding is built from flag that surface's
// geometry for a rebuild, so that the next stroke does not paint with the old padding.
TEST(TextureSetActions, UndoAndRedoOfPaddingSourcesFlagTheSurfacesOnThem) {
  struct Case {
    std::string what;
    AppMessage message;
    std::vector<bool> flagged;  // surfaces on sets 1, 2, 0
  };
  // The assign cases move surface 2 away from set 0. Set 2 has padding 5 here, so the move flags
  // the surface, while set 1 has the same padding as set 0 and leaves it alone. A rename does not
  // touch the padding at all.
  const std::vector<Case> cases = {
      {"padding", M::SetTextureSetPadding{1, 7}, {true, false, false}},
      {"reference resolution", M::SetTextureSetReferenceResolution{2, 32, 32}, {false, true, false}},
      {"assign a set with other padding", M::AssignTextureSetToSurface{2, 2}, {false, false, true}},
      {"assign a set with the same padding", M::AssignTextureSetToSurface{2, 1}, {false, false, false}},
      {"rename", M::RenameTextureSet{1, "Skin"}, {false, false, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f({1, 2, 0});
    // Written straight into the model, so it leaves no history entry and the one undo step below
    // is the action's own.
    f.editor.model.texture_sets[2].padding = 5;
    f.send(c.message);
    EXPECT_EQ(f.flagged(), c.flagged) << "by the action";
    // Flags stay set until something clears them, so they are reset before each step to show what
    // that step does by itself.
    for (auto& r : f.editor.surface_runtimes) r.expanded_dirty = false;
    ASSERT_EQ(undo_history(f.editor, 1), 1u);
    EXPECT_EQ(f.flagged(), c.flagged) << "by its undo";
    for (auto& r : f.editor.surface_runtimes) r.expanded_dirty = false;
    ASSERT_EQ(redo_history(f.editor, 1), 1u);
    EXPECT_EQ(f.flagged(), c.flagged) << "by its redo";
  }
}

// After undo or redo of a whole-model step the UV panels' canvas plane is built again.
TEST(TextureSetActions, UndoAndRedoOfAWholeModelStepKeepTheCanvasPlane) {
  Fixture f({0});
  // The plane is looked at with an active surface whose set exists, so it has something to show
  // before the first step.
  f.editor.model.surfaces.active_surface_idx = 0;
  refresh_editor_state(f.editor);
  // Reads the mesh anew on each call, so the checks see the plane as the latest refresh left it.
  const auto triangles = [&] { return f.editor.placeholder.record.source_mesh.triangle_count(); };
  ASSERT_GT(triangles(), 0u);
  f.send(M::CreateTextureSet{"new"});
  // A refresh follows each step, as a frame would, and the plane is looked at only after it. The
  // check before the first step makes sure that there was a plane to lose.
  refresh_editor_state(f.editor);
  ASSERT_EQ(undo_history(f.editor, 1), 1u);
  refresh_editor_state(f.editor);
  EXPECT_GT(triangles(), 0u) << "after undo";
  ASSERT_EQ(redo_history(f.editor, 1), 1u);
  refresh_editor_state(f.editor);
  EXPECT_GT(triangles(), 0u) << "after redo";
}

TEST(TextureSetActions, DisplaySettingsKeepNoHistoryAndRedrawEveryPanel) {
  struct Case {
    std::string what;
    AppMessage message;
    // The same for set 7, which does not exist. Written out: a visit of the message's
    // variant here compiled every action's payload, a third of this file's cost.
    AppMessage on_missing_set;
    // Looks at the edited set after the action and tells whether the new setting is in place.
    std::function<bool(const model::TextureSet&)> changed;
  };
  const std::vector<Case> cases = {
      {"display mode", M::SetTextureSetDisplayMode{1, model::TextureSetDisplayMode::GpuForward},
       M::SetTextureSetDisplayMode{7, model::TextureSetDisplayMode::GpuForward},
       [](const model::TextureSet& s) { return s.display_mode == model::TextureSetDisplayMode::GpuForward; }},
      {"uv aspect", M::SetTextureSetUvAspectRatio{1, model::TextureSetUvAspectRatio::Square},
       M::SetTextureSetUvAspectRatio{7, model::TextureSetUvAspectRatio::Square},
       [](const model::TextureSet& s) { return s.uv_aspect_ratio == model::TextureSetUvAspectRatio::Square; }},
      {"interpolation", M::SetTextureSetInterpolationMode{1, model::TextureSetInterpolationMode::Linear},
       M::SetTextureSetInterpolationMode{7, model::TextureSetInterpolationMode::Linear},
       [](const model::TextureSet& s) { return s.interpolation_mode == model::TextureSetInterpolationMode::Linear; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The fixture has no surfaces here, so the panels must be redrawn for the set's own change.
    // The tiles of its runtime are cleared next, so that the ones found dirty later were marked by
    // the action.
    Fixture f;
    (*f.editor.texture_set_runtimes[1].display_tile_dirty->write())->fill(false);
    f.send(c.message);
    EXPECT_TRUE(c.changed(f.editor.model.texture_sets[1]));
    EXPECT_TRUE(f.editor.history.undo.empty());
    EXPECT_TRUE(f.messages().empty());
    EXPECT_TRUE(f.panels_refreshed());
    // The whole set has to be drawn again, since each of these settings changes how it is shown
    // everywhere.
    EXPECT_TRUE(all_tiles_dirty(f.editor.texture_set_runtimes[1]));

    // A missing set still redraws the panels.
    for (auto& v : f.editor.panel_view_states) v.dirty = DirtyRects{{}, {}, {}, false, false};
    // The dirty records were emptied just before, so the marks checked next cannot be left over
    // from the first message.
    f.send(c.on_missing_set);
    EXPECT_TRUE(f.panels_refreshed());
  }
}


// Views key the cards of texture sets and domains on these ids: a rename draws a new one,
// every other edit, removal of a neighbour included, keeps it.
TEST(TextureSetActions, CardIdsAreRenewedByARenameAlone) {
  Fixture f({0});
  // Reads the ids from the model on each call, while the copies taken below keep the ids of the
  // start.
  auto set_ids = [&] {
    std::vector<model::CardId> out;
    for (const auto& s : f.editor.model.texture_sets) out.push_back(s.identity.value());
    return out;
  };
  auto domain_ids = [&] {
    std::vector<model::CardId> out;
    for (const auto& d : f.editor.model.domains.custom) out.push_back(d.identity.value());
    return out;
  };
  const std::vector<model::CardId> sets = set_ids(), domains = domain_ids();
  ASSERT_EQ(sets.size(), 3u);
  ASSERT_EQ(domains.size(), 3u);
  EXPECT_NE(sets[0], sets[1]);
  EXPECT_NE(domains[0], domains[1]);

  f.send(M::SetTextureSetPadding{2, 4});
  // Domain messages count the first custom domain as 1, so 3 is custom[2] here and the removal of
  // 1 below takes custom[0].
  f.send(M::SetDomainUsage{3, model::DomainUsage::Roughness});
  f.send(M::RemoveTextureSet{0});
  f.send(M::RemoveDomain{1});
  // The sets have moved down by one place and their ids have moved with them, so a view can go on
  // matching its cards.
  EXPECT_EQ(set_ids(), (std::vector<model::CardId>{sets[1], sets[2]}));
  EXPECT_EQ(domain_ids(), (std::vector<model::CardId>{domains[1], domains[2]}));

  // After the removals, domain 1 is the one that began as domains[1], and set 1 is the one that
  // began as sets[2].
  f.send(M::RenameDomain{1, "Albedo"});
  f.send(M::RenameTextureSet{1, f.editor.model.texture_sets[1].name});  // the same name too
  // The neighbour of a renamed set or domain keeps its id.
  EXPECT_EQ(set_ids()[0], sets[1]);
  EXPECT_NE(set_ids()[1], sets[2]);
  EXPECT_NE(domain_ids()[0], domains[1]);
  EXPECT_EQ(domain_ids()[1], domains[2]);
  // Undoing a rename that changed the name renews the id again.
  f.send(M::RenameTextureSet{1, "Skin"});
  // Taken before the undo, to show that the undo draws yet another id and does not leave the one
  // from the rename in place.
  const model::CardId renamed = set_ids()[1];
  ASSERT_EQ(undo_history(f.editor, 1), 1u);
  // One step takes back only the rename to "Skin", which brings back the name the set had just
  // before it.
  EXPECT_EQ(f.editor.model.texture_sets[1].name, "set 2");
  EXPECT_EQ(set_ids()[0], sets[1]);
  EXPECT_NE(set_ids()[1], renamed);
  // Ids never take part in equality.
  model::TextureSet copy = f.editor.model.texture_sets[0];
  // Only the copy gets a new id, so the two sets now differ in nothing else.
  copy.identity.renew();
  EXPECT_EQ(copy, f.editor.model.texture_sets[0]);
}

}  // namespace
}  // namespace orvel
