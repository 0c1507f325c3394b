#include "core/state/editor_action.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "core/state/app_message.h"
#include "core/state/asset/asset_manager.h"
#include "core/state/editor_state.h"
#include "core/state/interaction_modal.h"
#include "document_test_support.h"
#include "editor_test_support.h"
#include "heavy_state_support.h"

namespace orvel {
namespace {

using M = AppMessage;

// Both ends of a range are included: {19, 20} matches two indices, and a single index is written
// {9, 9}.
bool in(std::size_t i, std::initializer_list<std::pair<std::size_t, std::size_t>> ranges) {
  for (auto [lo, hi] : ranges) {
    if (i >= lo && i <= hi) return true;
  }
  return false;
}

// Rebuilds the expected call list from two tables of variant indices and compares it with the log,
// order included. The tables hold positions, so a variant inserted in the middle shifts the ranges
// behind it.
TEST(EditorAction, EveryVariantPassesTheGateRefreshesAndEndsWithTheTail) {
  int passing = 0;
  int refreshing = 0;
  for (std::size_t i = 0; i < kEditorActionCount; ++i) {
    // Ten indices from 0 to 9 plus 19 and 20 make the 12 counted below.
    const bool passes_while_busy = in(i, {{0, 9}, {19, 20}});
    // 1 + 4 + 17 + 109 indices make the 131 counted below. Index 9 stands in both tables: it
    // passes while busy and also refreshes.
    const bool refreshes = in(i, {{9, 9}, {13, 16}, {21, 37}, {39, 147}});
    passing += passes_while_busy;
    refreshing += refreshes;
    for (std::uint8_t modal : {InteractionModal::kFree, InteractionModal::kAtPointer, InteractionModal::kStroke}) {
      for (bool with_frame : {false, true}) {
        const testing::EditorHandle owner = testing::make_editor_handle();
        EditorState& editor = *owner;
        editor.modal->state = modal;
        testing::ServiceLog log;
        const FrameContext frame;
        run_editor_action(
            editor, i, [&] { log.calls.push_back("apply"); }, with_frame ? &frame : nullptr, log.services());
        std::vector<std::string> expected;
        // A refused action loses its effect and its reset together. The blit depends only on a
        // frame being given, and the brush call comes last in either case.
        if (modal == InteractionModal::kFree || passes_while_busy) {
          expected.push_back("apply");
          if (refreshes) expected.push_back("reset");
        }
        if (with_frame) expected.push_back("blit");
        expected.push_back("brush");
        EXPECT_EQ(log.calls, expected) << "variant " << i << ", modal " << int(modal) << ", frame " << with_frame;
      }
    }
  }
  // The totals tie the tables to kEditorActionCount: with fewer variants the last range would no
  // longer be walked to its end and the sum would fall short.
  EXPECT_EQ(passing, 12);
  EXPECT_EQ(refreshing, 131);
}

// Pins the starting values that the cases below rely on, such as 0.1 for a radius that must stay
// untouched and 255 for no open inspector.
TEST(EditorAction, StartsWithTheInitialValues) {
  const testing::EditorHandle owner = testing::make_editor_handle();
  const EditorState& editor = *owner;
  EXPECT_FALSE(editor.modal->busy());
  EXPECT_EQ(editor.pending_modal_kind, 255);
  for (const auto& r : editor.global_tool_state.radius) EXPECT_EQ(r.value, 0.1f);
  // The radii start with equal values but must not share an id, since a property change is
  // addressed by id.
  EXPECT_NE(editor.global_tool_state.radius[0].id, editor.global_tool_state.radius[1].id);
  EXPECT_EQ(editor.global_tool_state.flow.value, 1.0f);
  EXPECT_EQ(editor.radius_mode, 0);
  EXPECT_EQ(editor.tool_inspector_tab, 1);
  EXPECT_EQ(editor.open_inspector, 255);
  EXPECT_EQ(editor.tool_slots.size(), 15u);
  EXPECT_EQ(editor.history.max_entries, 100u);
  // View states are matched with panels by position, so a new editor needs as many of one as of
  // the other.
  EXPECT_EQ(editor.panel_view_states.size(), editor.model.layout.panels.size());
}

// One inline effect: the state before, the message, what must hold after. Plain function
// pointers and a whole message, whose variant is built out of line: a std::function and a
// payload variant per case made this file cost over a gigabyte to compile.
struct InlineCase {
  // Goes into the failure trace, so that a failed check names its row of the table.
  std::string name;
  // Runs before the modal state is set, so a modal state written here would be overwritten by the
  // one below.
  void (*setup)(EditorState&);
  M message;
  void (*check)(const EditorState&);
  int resets = 1;  // reset_tool_previews calls expected
  // The modal state the message meets. Any state but kFree makes the gate drop actions that may
  // not run while busy.
  std::uint8_t modal = InteractionModal::kFree;
};

// Each row runs alone on a new editor: setup, modal state, message, check, then the counts of the
// service calls.
TEST(EditorAction, InlineEffects) {
  constexpr float nan = std::numeric_limits<float>::quiet_NaN();
  constexpr float inf = std::numeric_limits<float>::infinity();
  constexpr auto nothing = [](EditorState&) {};
  // Moves offset, rotation and zoom all away from their reset values, so that a check can tell the
  // field that was reset from those that must be kept.
  constexpr auto two_moved_views = [](EditorState& e) {
    e.panel_view_states.resize(2);
    for (auto& v : e.panel_view_states) {
      v.view_offset = {3, 4};
      v.view_rotation = 1;
      v.view_zoom = 9;
    }
  };
  // Static, because a setup lambda below calls it. Without static that lambda would need a
  // capture, and a lambda with a capture does not convert to the plain function pointer in
  // InlineCase.
  static constexpr auto custom_domains = [](EditorState& e) {
    e.model = testing::populated_model();
    // A second custom domain makes the index mapping visible: 0 is the mask, 1 and 2 are custom[0]
    // and custom[1], and 3 is the first index past the end.
    e.model.domains.custom.push_back(e.model.domains.custom[0]);
    e.panel_view_states.resize(e.model.layout.panels.size());
  };
  constexpr auto radius_mode_1 = [](EditorState& e) { e.radius_mode = 1; };

  const std::vector<InlineCase> cases = {
      {"RenameLayerWhileAStrokeRuns", custom_domains, M::RenameLayer{0, 0, "New"},
       [](const EditorState& e) { EXPECT_EQ(e.model.texture_sets[0].layers[0].name, "Base"); }, 0,
       InteractionModal::kStroke},
      {"CancelEndsAModal", [](EditorState& e) { e.pending_modal_kind = 3; }, M::CancelInteraction{},
       [](const EditorState& e) {
         // Cancel ends a centered modal and sets the pending kind back to 255. The next row shows
         // that a running stroke is not ended by the same message.
         EXPECT_FALSE(e.modal->busy());
         EXPECT_EQ(e.pending_modal_kind, 255);
       },
       1, InteractionModal::kCentered},
      {"CancelLeavesAStroke", nothing, M::CancelInteraction{},
       [](const EditorState& e) { EXPECT_EQ(e.modal->state, InteractionModal::kStroke); }, 1, InteractionModal::kStroke},
      {"ToggleOpenInspectorCloses", [](EditorState& e) { e.open_inspector = 3; }, M::ToggleInspector{3},
       [](const EditorState& e) { EXPECT_EQ(e.open_inspector, 255); }, 0},
      {"ToggleNoneStaysNone", nothing, M::ToggleInspector{255},
       [](const EditorState& e) { EXPECT_EQ(e.open_inspector, 255); }, 0},
      {"ToggleOtherOpensIt", [](EditorState& e) { e.open_inspector = 3; }, M::ToggleInspector{5},
       [](const EditorState& e) { EXPECT_EQ(e.open_inspector, 5); }, 0},
      {"ToggleWhileAModalRunsIsDropped", nothing, M::ToggleInspector{5},
       [](const EditorState& e) { EXPECT_EQ(e.open_inspector, 255); }, 0, InteractionModal::kAtPointer},
      {"SelectionBytesAreStored", nothing, M::SetColorChartKind{4},
       [](const EditorState& e) { EXPECT_EQ(e.color_chart_kind, 4); }},
      {"SoloMaskOnly", custom_domains, M::SoloDomainEditing{0},
       [](const EditorState& e) {
         // Index 0 means the mask, so both custom domains must be switched off.
         EXPECT_TRUE(e.model.domains.mask.edit_enabled);
         for (const auto& d : e.model.domains.custom) EXPECT_FALSE(d.edit_enabled);
       }},
      {"SoloSecondCustom", custom_domains, M::SoloDomainEditing{2},
       [](const EditorState& e) {
         // Index 2 minus one for the mask gives custom[1]; the mask and custom[0] are switched
         // off.
         EXPECT_FALSE(e.model.domains.mask.edit_enabled);
         EXPECT_FALSE(e.model.domains.custom[0].edit_enabled);
         EXPECT_TRUE(e.model.domains.custom[1].edit_enabled);
       }},
      {"SoloPastTheEndDisablesAll",
       [](EditorState& e) {
         // The mask is switched on by hand, so that the check proves the message switched it off.
         custom_domains(e);
         e.model.domains.mask.edit_enabled = true;
       },
       M::SoloDomainEditing{3},
       [](const EditorState& e) {
         // A solo index past the end is not ignored: no domain matches it, so all of them end up
         // disabled. Setting a single domain past the end, tested below, changes nothing instead.
         EXPECT_FALSE(e.model.domains.mask.edit_enabled);
         for (const auto& d : e.model.domains.custom) EXPECT_FALSE(d.edit_enabled);
       }},
      {"EditEnabledSetAndToggled", custom_domains, M::ToggleDomainEditEnabled{1},
       [](const EditorState& e) { EXPECT_FALSE(e.model.domains.custom[0].edit_enabled); }},
      {"EditEnabledPastTheEndDoesNothing", custom_domains, M::SetDomainEditEnabled{9, false},
       [](const EditorState& e) { EXPECT_TRUE(e.model.domains.custom[0].edit_enabled); }},
      {"OverrideSameIndexClears", custom_domains, M::SetDisplayColorOverride{1},
       [](const EditorState& e) { EXPECT_FALSE(e.model.domains.display_color_override); }, 2},
      {"OverrideOtherIndexSwitches", custom_domains, M::SetDisplayColorOverride{2},
       [](const EditorState& e) { EXPECT_EQ(e.model.domains.display_color_override, 2u); }, 2},
      {"OverrideNoneClears", custom_domains, M::SetDisplayColorOverride{std::nullopt},
       [](const EditorState& e) { EXPECT_FALSE(e.model.domains.display_color_override); }, 2},
      {"RadiusOfTheCurrentModeOnly", radius_mode_1, M::SetBrushRadius{0.5f},
       [](const EditorState& e) {
         // The message carries no mode. radius_mode picks the slot, so mode 1 writes radius[1] and
         // leaves its neighbours at 0.1.
         EXPECT_EQ(e.global_tool_state.radius[0].value, 0.1f);
         EXPECT_EQ(e.global_tool_state.radius[1].value, 0.5f);
         EXPECT_EQ(e.global_tool_state.radius[2].value, 0.1f);
       }},
      {"RadiusNaNIsNotStored", radius_mode_1, M::SetBrushRadius{nan},
       [](const EditorState& e) { EXPECT_EQ(e.global_tool_state.radius[1].value, 0.1f); }},
      {"RadiusInfinityIsNotStored", radius_mode_1, M::SetBrushRadius{-inf},
       [](const EditorState& e) { EXPECT_EQ(e.global_tool_state.radius[1].value, 0.1f); }},
      {"RadiusModeOutOfRange", [](EditorState& e) { e.radius_mode = 3; }, M::SetBrushRadius{0.5f},
       [](const EditorState& e) {
         // Mode 3 lies past the last slot, so the value is dropped, neither written out of bounds
         // nor clamped to slot 2.
         for (const auto& r : e.global_tool_state.radius) EXPECT_EQ(r.value, 0.1f);
       }},
      {"FlowReset", [](EditorState& e) { e.global_tool_state.flow.value = 0.2f; }, M::ResetBrushFlow{},
       [](const EditorState& e) { EXPECT_EQ(e.global_tool_state.flow.value, 1.0f); }},
      {"ExportTextureInRange", custom_domains, M::SelectExportTexture{0},
       [](const EditorState& e) { EXPECT_EQ(e.selected_export_texture, 0u); }},
      {"ExportTextureAtCountUnchanged", custom_domains, M::SelectExportTexture{1},
       [](const EditorState& e) { EXPECT_FALSE(e.selected_export_texture); }},
      {"AlphaLockSet", custom_domains, M::SetLayerAlphaLock{0, 0, true},
       [](const EditorState& e) { EXPECT_TRUE(e.model.texture_sets[0].layers[0].alpha_lock); }},
      {"AlphaLockBadLayerChangesNothing", custom_domains, M::SetLayerAlphaLock{0, 2, true},
       [](const EditorState& e) {
         // Layer index 2 is past the end. Layer 1 is already locked in the test model, so these
         // two checks mean unchanged, and the empty undo list shows that a rejected edit leaves no
         // history entry.
         EXPECT_FALSE(e.model.texture_sets[0].layers[0].alpha_lock);
         EXPECT_TRUE(e.model.texture_sets[0].layers[1].alpha_lock);
         EXPECT_TRUE(e.history.undo.empty());
       }},
      {"TriangleSelectionWithoutActiveSurface", nothing, M::SetAllTriangleSelectionOnActiveSurface{1},
       [](const EditorState& e) { EXPECT_TRUE(e.history.undo.empty()); }},
      {"ThumbnailsUpdatedOnlyRefreshes", nothing, M::AssetManagerThumbnailsUpdated{}, [](const EditorState&) {}},
      {"StencilPositionReset",
       two_moved_views,
       M::ResetPanelViewOffsets{},
       [](const EditorState& e) {
         // Only the offset goes back to zero; the rotation of 1 from the setup must survive in
         // each view.
         for (const auto& v : e.panel_view_states) {
           EXPECT_EQ(v.view_offset, (Vec2{0, 0}));
           EXPECT_EQ(v.view_rotation, 1);
         }
       }},
      {"StencilRotationAndScaleReset",
       two_moved_views,
       M::ResetPanelViewZooms{},
       [](const EditorState& e) {
         // Zoom goes from 9 to its reset value of 200, while the offset set up as {3, 4} is kept.
         for (const auto& v : e.panel_view_states) {
           EXPECT_EQ(v.view_zoom, 200.0f);
           EXPECT_EQ(v.view_offset, (Vec2{3, 4}));
         }
       }},
      {"AssetBrowserFields", nothing, M::SelectAssetDirectory{7},
       [](const EditorState& e) { EXPECT_EQ(e.asset_manager->selected_directory, 7u); }},
      {"SearchQueryReplaced", [](EditorState& e) { e.asset_manager->search_query = "old"; },
       M::SetAssetSearchQuery{"brick"},
       [](const EditorState& e) { EXPECT_EQ(e.asset_manager->search_query, "brick"); }, 0},
      {"PendingSceneDiscarded", [](EditorState& e) { e.pending_scene_import = IrScene(); },
       M::DiscardPendingSceneImport{}, [](const EditorState& e) { EXPECT_FALSE(e.pending_scene_import); }},
      {"SetupSceneCleared", [](EditorState& e) { e.initial_document_setup = InitialDocumentSetup{IrScene()}; },
       M::ClearSetupScene{},
       [](const EditorState& e) {
         // Only the scene inside the setup is cleared. The setup itself must remain, and the
         // assertion stops the test before an empty optional is dereferenced.
         ASSERT_TRUE(e.initial_document_setup);
         EXPECT_FALSE(e.initial_document_setup->scene);
       }},
  };
  for (const InlineCase& c : cases) {
    SCOPED_TRACE(c.name);
    const testing::EditorHandle owner = testing::make_editor_handle();
    EditorState& editor = *owner;
    c.setup(editor);
    // Set after the setup, so the row's modal state is the one the gate sees.
    editor.modal->state = c.modal;
    testing::ServiceLog log;
    apply_editor_action(editor, c.message, nullptr, log.services());
    c.check(editor);
    // The count varies with the action: 0 for one that is dropped or needs no refresh, 1 for a
    // plain refresh, and 2 for the rows that set the display color override.
    EXPECT_EQ(log.count("reset"), c.resets);
    // The brush call is part of the tail and is expected once even when the action itself was
    // dropped.
    EXPECT_EQ(log.count("brush"), 1);
  }
}

}  // namespace
}  // namespace orvel
