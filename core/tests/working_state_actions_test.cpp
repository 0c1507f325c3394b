/*
 * Drives the editor through its messages and checks the state they leave behind: modals, tool
 * choice, brush radius, panel layout, projections and asset folders. Most cases sit in one table,
 * where each row prepares an editor, sends its messages in order through the dispatcher and
 * inspects the result. Every row gets a fresh editor, so rows do not depend on one another. The
 * helpers put panels, settings, presets or folders into a known starting state, and clean redraw
 * flags let a check tell what a message itself marked. A second test runs the same modal steps
 * under both drag directions.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/state/app_message.h"
#include "core/state/asset/asset_manager.h"
#include "core/state/editor_state.h"
#include "core/state/interaction_modal.h"
#include "core/state/tool/builtin_presets.h"
#include "core/state/viewport/tool_input.h"
#include "editor_test_support.h"
#include "heavy_state_support.h"
#include "state/editor/dispatch.h"

namespace orvel {
namespace {

using M = AppMessage;
using model::ViewportSceneContent;

// Takes the message by value because its variant is moved into the dispatcher, so the table's own
// messages stay intact. The service log lives for this one call and is not inspected.
void send(EditorState& editor, M message) {
  testing::ServiceLog log;
  editor::apply_editor_variant(editor, std::move(message.value), nullptr, log.services());
}

// Replaces the whole settings object with defaults plus this one value, so anything set on the
// editor's settings before is lost.
void behaviour(EditorState& e, settings::ModalControlBehavior b) {
  settings::UserSettings s;
  s.tool.modal_control_behavior.value = b;
  e.settings = settings::make_shared_settings(std::move(s));
}

// n panels, each tagged by its id_hash (1, 2, ...), with clean 800 x 600 views.
void panels(EditorState& e, std::size_t n, bool split) {
  // The layout must be filled before sync_panel_view_states, which makes the views from it; only
  // then can their sizes and flags be set. Count and distribution are independent, so a case can
  // ask for two panels in a Single layout.
  e.model.layout.panels.assign(n, model::Panel{});
  for (std::size_t i = 0; i < n; ++i) e.model.layout.panels[i].id_hash = i + 1;
  e.model.layout.distribution = split ? model::PanelDistribution::Split : model::PanelDistribution::Single;
  sync_panel_view_states(e.model.layout, e.panel_view_states);
  for (auto& v : e.panel_view_states) {
    v.render_size = {800, 600};
    // Wipes the redraw marks of newly made views. Any mark found by a check then comes from the
    // message under test.
    v.dirty = DirtyRects{{}, {}, {}, false, false};
  }
}

// Shows both which panels survived and their order, thanks to the ids given out by panels().
std::vector<std::uint64_t> panel_ids(const EditorState& e) {
  std::vector<std::uint64_t> ids;
  for (const auto& p : e.model.layout.panels) ids.push_back(p.id_hash);
  return ids;
}

// The tool blit is expected in either case. A display redraw must come with areas to resample, and
// a redraw of the tool blit alone must have none.
void expect_views_redrawn(const EditorState& e, bool display_too) {
  for (const auto& v : e.panel_view_states) {
    // Stops this helper before the dereferences below, but not the check that called it.
    ASSERT_TRUE(v.dirty);
    EXPECT_TRUE(v.dirty->tool_blit_pending);
    EXPECT_EQ(v.dirty->display_blit_pending, display_too);
    EXPECT_EQ(v.dirty->resample_rects.empty(), !display_too);
  }
}

// Needs requested_tool to be set, since it is dereferenced without a test. The number is compared
// with plain integers in the table.
std::uint8_t requested_kind(const EditorState& e) {
  return static_cast<std::uint8_t>(tool_kind((*e.requested_tool->read())->tool));
}

// The presets must be in place before the selection, which finds nothing without them. The key
// lookup returns the key itself, so no translation is needed.
void with_presets(EditorState& e) {
  e.tool_presets = builtin_brush_presets([](std::string_view key) { return std::string(key); });
  send(e, M::SelectTool{0});
}

// Starts the modal by a direct call at (10, 20), without a message, so a row can begin with one
// already running whatever the control behaviour is.
void start_modal(EditorState& e, std::uint8_t state) {
  panels(e, 1, false);
  ASSERT_TRUE(start_modal_runtime(0, e, 0, state, 10.0f, 20.0f));
}

// The paths do not exist on disk. Each folder's name comes from the last part of its path, which
// is what folder_names reports.
void folders(EditorState& e, std::initializer_list<const char*> names) {
  for (const char* n : names) {
    e.asset_manager->add_directory(std::make_shared<const std::filesystem::path>(std::string("/nonexistent/") + n));
  }
}

std::vector<std::string> folder_names(const EditorState& e) {
  std::vector<std::string> out;
  for (const auto& d : e.asset_manager->directories) out.push_back(d.name.str());
  return out;
}

// One table row. The messages are sent in order, and check sees the editor as const so that it
// cannot alter what it inspects.
struct Case {
  std::string name;
  std::function<void(EditorState&)> setup;
  std::vector<M> messages;
  std::function<void(const EditorState&)> check;
};

TEST(WorkingStateActions, Table) {
  using B = settings::ModalControlBehavior;
  const std::vector<Case> cases = {
      {"PointerDownOnlyRecordsTheKind",
       [](EditorState& e) {
         panels(e, 1, false);
         e.hovered_panel = HoveredPanel{0, 10, 20};
       },
       {M::StartInteractionModal{3}},
       [](const EditorState& e) {
         // The settings are untouched here. The request is remembered as pending, and no modal
         // starts although the pointer is over a panel.
         EXPECT_EQ(e.pending_modal_kind, 3);
         EXPECT_FALSE(e.modal->busy());
       }},
      {"ShortcutPressStartsAtThePointer",
       [](EditorState& e) {
         behaviour(e, B::OnShortcutPress);
         panels(e, 1, false);
         e.hovered_panel = HoveredPanel{0, 10, 20};
       },
       {M::StartInteractionModal{1}},
       [](const EditorState& e) {
         ASSERT_EQ(e.modal->state, InteractionModal::kAtPointer);
         const auto& r = std::get<ModalRuntime>(e.modal->record);
         // The start point is the hover position inside panel 0, set up as (10, 20).
         EXPECT_EQ(r.start, (model::Vec2f{10, 20}));
         EXPECT_EQ(r.kind, 1);
       }},
      {"ShortcutPressWithTheKindPendingAlready",
       [](EditorState& e) {
         behaviour(e, B::OnShortcutPress);
         panels(e, 1, false);
         e.hovered_panel = HoveredPanel{0, 10, 20};
         // The same kind is pending already, so the repeated request is ignored, as when a held
         // key sends it again.
         e.pending_modal_kind = 1;
       },
       {M::StartInteractionModal{1}}, [](const EditorState& e) { EXPECT_FALSE(e.modal->busy()); }},
      {"StopWithPointerDownLeavesTheModalRunning", [](EditorState& e) { start_modal(e, 0); },
       {M::StartInteractionModal{2}, M::StopInteractionModal{}},
       [](const EditorState& e) {
         // The stop withdraws the pending request, leaving 255, but does not touch the modal that
         // is running.
         EXPECT_EQ(e.modal->state, InteractionModal::kAtPointer);
         EXPECT_EQ(e.pending_modal_kind, 255);
       }},
      {"StopWithShortcutPressEndsTheModal",
       [](EditorState& e) {
         behaviour(e, B::OnShortcutPress);
         start_modal(e, 1);
       },
       {M::StopInteractionModal{}}, [](const EditorState& e) { EXPECT_FALSE(e.modal->busy()); }},
      {"StopLeavesAStroke",
       [](EditorState& e) {
         behaviour(e, B::OnShortcutPress);
         // Set directly, without a modal record. A stop must end modals and never cut off a brush
         // stroke.
         e.modal->state = InteractionModal::kStroke;
       },
       {M::StopInteractionModal{}},
       [](const EditorState& e) { EXPECT_EQ(e.modal->state, InteractionModal::kStroke); }},
      {"CentredStartAndAdjust",
       [](EditorState& e) {
         panels(e, 1, false);
         // The pointer is at (1, 1) to show that it plays no part: a centred modal starts in the
         // middle of the 800 x 600 view.
         e.hovered_panel = HoveredPanel{0, 1, 1};
       },
       {M::StartInteractionModalCentered{0}, M::AdjustInteractionModal{5}},
       [](const EditorState& e) {
         ASSERT_EQ(e.modal->state, InteractionModal::kCentered);
         const auto& r = std::get<ModalRuntime>(e.modal->record);
         EXPECT_EQ(r.start, (model::Vec2f{400, 300}));
         // A step of 5 moves right by 5 and up by 5, from (400, 300) to (405, 295), so a drag read
         // along either axis sees the same increase.
         EXPECT_EQ(r.current, (model::Vec2f{405, 295}));
         EXPECT_TRUE(r.updated);
       }},
      {"AdjustLeavesAModalStartedAtThePointer", [](EditorState& e) { start_modal(e, 0); },
       {M::AdjustInteractionModal{5}},
       [](const EditorState& e) {
         const auto& r = std::get<ModalRuntime>(e.modal->record);
         // Still the start point: steps apply to centred modals, while this one follows the
         // pointer.
         EXPECT_EQ(r.current, (model::Vec2f{10, 20}));
         EXPECT_FALSE(r.updated);
       }},
      {"ShortcutNineActsAsOne", with_presets, {M::SelectToolByShortcut{9}},
       [](const EditorState& e) {
         // The shortcut changes the requested tool only. The selected tool keeps the kind 0 that
         // with_presets gave it.
         EXPECT_EQ(requested_kind(e), 2);
         EXPECT_EQ(static_cast<int>(tool_kind((*e.selected_tool->read())->tool)), 0);
       }},
      {"ShortcutFiveLooksForKindZero", [](EditorState& e) {
         with_presets(e);
         // with_presets leaves a tool of kind 0 selected, so another preset is chosen first.
         // Without this step the check could pass with the shortcut doing nothing.
         send(e, M::SelectTool{7});
       },
       {M::SelectToolByShortcut{5}}, [](const EditorState& e) { EXPECT_EQ(requested_kind(e), 0); }},
      {"SelectToolWithoutSlotOrPreset", [](EditorState&) {}, {M::SelectTool{3}},
       [](const EditorState& e) {
         // No presets were loaded, so both pointers stay null, which is also why requested_kind
         // cannot be used here.
         EXPECT_FALSE(e.selected_tool);
         EXPECT_FALSE(e.requested_tool);
       }},
      {"ResetRadiusWithoutActivePanel",
       [](EditorState& e) {
         // Changes every radius slot, so the check shows that the reset reaches all of them and
         // needs no active panel.
         for (auto& r : e.global_tool_state.radius) r.value = 0.7f;
       },
       {M::ResetBrushRadius{}},
       [](const EditorState& e) {
         for (const auto& r : e.global_tool_state.radius) EXPECT_EQ(r.value, 0.1f);
       }},
      {"AdjustRadiusOrthographic",
       [](EditorState& e) {
         panels(e, 1, false);
         e.model.layout.panels[0].content = ViewportSceneContent::Uv2d;
         e.model.layout.panels[0].camera_2d.camera.size = 2.0f;
         e.active_panel = 0;
         // Selects slot 1. The view's size of 2 units spans 800 pixels, so 40 pixels add 40 x 2 /
         // 800 = 0.1 to the starting 0.1.
         e.radius_mode = 1;
       },
       {M::AdjustBrushRadius{40}},
       [](const EditorState& e) { EXPECT_FLOAT_EQ(e.global_tool_state.radius[1].value, 0.2f); }},
      {"AdjustRadiusPerspective",
       [](EditorState& e) {
         panels(e, 1, false);
         // Twice as wide as high, so that the aspect ratio takes part in the result and leaving it
         // out would show.
         e.panel_view_states[0].render_size = {800, 400};
         e.active_panel = 0;
       },
       {M::AdjustBrushRadius{10}},
       [](const EditorState& e) {
         // Camera at z = 5 looking at the origin: 2 x 5 x tan(16 degrees) x aspect 2 world units span 800 px.
         const float span = 2.0f * 5.0f * std::tan(0.5585054f / 2.0f) * 2.0f;
         // The span is about 5.735 units, so 10 pixels add about 0.0717 and the radius ends near
         // 0.1717.
         EXPECT_NEAR(e.global_tool_state.radius[0].value, 0.1f + 10.0f * span / 800.0f, 1e-6f);
       }},
      {"AdjustRadiusOnAnEmptyView",
       [](EditorState& e) {
         panels(e, 1, false);
         // No pixels means no scale from pixels to world units. The radius becomes exactly 0 and
         // does not keep its old value.
         e.panel_view_states[0].render_size = {0, 0};
         e.active_panel = 0;
       },
       {M::AdjustBrushRadius{10}}, [](const EditorState& e) { EXPECT_EQ(e.global_tool_state.radius[0].value, 0.0f); }},
      {"AdjustRadiusPivotBehindTheCamera",
       [](EditorState& e) {
         panels(e, 1, false);
         // The camera sits at z = 5 and looks towards the origin, so a pivot at z = 9 lies behind
         // it. As with an empty view, the radius ends at 0.
         e.model.layout.panels[0].camera_3d.origin = {0, 0, 9};
         e.active_panel = 0;
       },
       {M::AdjustBrushRadius{10}}, [](const EditorState& e) { EXPECT_EQ(e.global_tool_state.radius[0].value, 0.0f); }},
      {"SplitAppendsADefaultPanel", [](EditorState& e) { panels(e, 1, false); }, {M::SetPanelSplit{true}},
       [](const EditorState& e) {
         EXPECT_EQ(e.model.layout.distribution, model::PanelDistribution::Split);
         ASSERT_EQ(e.model.layout.panels.size(), 2u);
         // The existing panel stays in front with its id, the new one follows, and the views are
         // brought to the same count.
         EXPECT_EQ(e.model.layout.panels[0].id_hash, 1u);
         EXPECT_EQ(e.panel_view_states.size(), 2u);
       }},
      {"UnsplitKeepsTheFirst", [](EditorState& e) { panels(e, 3, true); }, {M::SetPanelSplit{false}},
       [](const EditorState& e) {
         EXPECT_EQ(panel_ids(e), std::vector<std::uint64_t>{1});
         EXPECT_EQ(e.panel_view_states.size(), 1u);
       }},
      {"ClosingPanelZeroKeepsTheSecond", [](EditorState& e) { panels(e, 2, true); }, {M::ClosePanel{0}},
       [](const EditorState& e) {
         EXPECT_EQ(panel_ids(e), std::vector<std::uint64_t>{2});
         // One panel is left, so the layout must leave Split as well.
         EXPECT_EQ(e.model.layout.distribution, model::PanelDistribution::Single);
         ASSERT_EQ(e.panel_view_states.size(), 1u);  // rebuilt fresh: the whole view is drawn again
         EXPECT_TRUE(e.panel_view_states[0].dirty->display_blit_pending);
       }},
      {"ClosingAPanelOfASingleLayout", [](EditorState& e) { panels(e, 2, false); }, {M::ClosePanel{1}},
       [](const EditorState& e) {
         // Closing applies to split layouts. Here both panels stay, and the clean flags show that
         // nothing was redrawn.
         EXPECT_EQ(panel_ids(e), (std::vector<std::uint64_t>{1, 2}));
         EXPECT_FALSE(e.panel_view_states[0].dirty->display_blit_pending);
       }},
      {"SwapExchangesTheFirstTwo", [](EditorState& e) { panels(e, 2, true); }, {M::SwapPanels{}},
       [](const EditorState& e) {
         EXPECT_EQ(panel_ids(e), (std::vector<std::uint64_t>{2, 1}));
       }},
      {"SplitDirectionRedrawsTheToolBlitOnly", [](EditorState& e) { panels(e, 2, true); },
       {M::SetPanelSplitDirection{model::PanelSplitDirection::Vertical}},
       [](const EditorState& e) {
         EXPECT_EQ(e.model.layout.split_direction, model::PanelSplitDirection::Vertical);
         expect_views_redrawn(e, false);
       }},
      {"ContentOutOfRangeStillRedraws", [](EditorState& e) { panels(e, 1, false); },
       {M::SetPanelContent{5, ViewportSceneContent::Uv2d}}, [](const EditorState& e) { expect_views_redrawn(e, true); }},
      {"ContentChanges", [](EditorState& e) { panels(e, 1, false); }, {M::SetPanelContent{0, ViewportSceneContent::Uv2d}},
       [](const EditorState& e) {
         EXPECT_EQ(e.model.layout.panels[0].content, ViewportSceneContent::Uv2d);
         EXPECT_FALSE(*e.panel_view_states[0].display_blit_pipeline.borrow());
       }},
      {"ContentByteBeyondTheKnownShowsTheBoard", [](EditorState& e) { panels(e, 1, false); },
       {M::SetPanelContent{0, static_cast<ViewportSceneContent>(7)}},
       [](const EditorState& e) { EXPECT_EQ(e.model.layout.panels[0].content, ViewportSceneContent::ReferenceBoard); }},
      {"StaleProjectionOnlyClearsTheOverride",
       [](EditorState& e) {
         panels(e, 1, false);
         e.panel_view_states[0].projection_override = model::ProjectionType::orthographic(3.0f);
       },
       {M::SetPanelProjection{0, 1}},
       [](const EditorState& e) {
         // The camera is perspective already, so asking for perspective again must drop the
         // override and leave the camera and the display as they were.
         EXPECT_FALSE(e.panel_view_states[0].projection_override);
         EXPECT_EQ(e.model.layout.panels[0].camera_3d.camera, model::Camera{});
         EXPECT_FALSE(e.panel_view_states[0].dirty->display_blit_pending);
       }},
      {"PerspectiveToOrthographic",
       [](EditorState& e) {
         panels(e, 1, false);
         // A forward vector of length 2 must not alter the measured distance to the pivot, which
         // is still 5.
         e.model.layout.panels[0].camera_3d.camera.forward = {0, 0, -2};  // not unit length
       },
       {M::SetPanelProjection{0, 0}},
       [](const EditorState& e) {
         const auto& c = e.model.layout.panels[0].camera_3d.camera;
         EXPECT_FALSE(c.projection.is_perspective());
         // The orthographic size is the height seen at the pivot before the switch: 2 x 5 x tan(16
         // degrees), about 2.87. The picture keeps its scale there while the camera stays in
         // place.
         EXPECT_NEAR(c.projection.parameter(), 10.0f * std::tan(0.5585054f / 2.0f), 1e-5f);
         EXPECT_EQ(c.position, (model::Vec3f{0, 0, 5}));
         expect_views_redrawn(e, true);
       }},
      {"PerspectiveRoundTrip",
       [](EditorState& e) {
         panels(e, 1, false);
         // An angle other than the default, which makes the return trip move the camera.
         e.model.layout.panels[0].camera_3d.camera.projection = model::ProjectionType::perspective(1.2f);
       },
       {M::SetPanelProjection{0, 0}, M::SetPanelProjection{0, 1}},
       [](const EditorState& e) {
         // Back at 32 degrees, moved so that the origin plane shows the same size as before.
         const auto& c = e.model.layout.panels[0].camera_3d.camera;
         EXPECT_EQ(c.projection, model::ProjectionType::perspective(0.55850536f));
         const float size = 2.0f * std::tan(0.6f) * 5.0f;
         // The height at the origin was 2 x tan(0.6) x 5, about 6.84. At 32 degrees one unit of
         // distance shows about 0.573 of height, so the camera backs off to about 11.93.
         EXPECT_NEAR(c.position[2], size / 0.57349074f, 1e-4f);
       }},
      {"ReloadMovesTheFolderToTheEndAndSelectsIt",
       [](EditorState& e) {
         folders(e, {"a", "b", "c"});
         e.asset_manager->selected_directory = 2;
         // The reload has to take the name from the path again, so "a" is expected below and not
         // "renamed".
         e.asset_manager->directories[0].name = model::SharedString("renamed");
       },
       {M::ReloadAssetDirectory{0}},
       [](const EditorState& e) {
         EXPECT_EQ(folder_names(e), (std::vector<std::string>{"b", "c", "a"}));
         // The index is 2 as before, but it now points at "a" where it used to point at "c".
         EXPECT_EQ(e.asset_manager->selected_directory, 2u);
       }},
      {"RemoveShiftsAndClearsTheSelection",
       [](EditorState& e) {
         folders(e, {"a", "b", "c"});
         e.asset_manager->selected_directory = 2;
       },
       {M::RemoveAssetDirectory{0}, M::RemoveAssetDirectory{7}, M::RenameAssetDirectory{0, "first"}},
       [](const EditorState& e) {
         EXPECT_EQ(folder_names(e), (std::vector<std::string>{"first", "c"}));
         // Removing folder 0 moves the selection from 2 to 1, so it still points at "c". Index 7
         // is past the end and changes nothing, and the rename then hits "b", which has become
         // folder 0.
         EXPECT_EQ(e.asset_manager->selected_directory, 1u);
       }},
      {"RemovingTheSelectedFolder",
       [](EditorState& e) {
         folders(e, {"a", "b"});
         // With the selected folder gone the selection must be empty; index 1 would be past the
         // end of the remaining list.
         e.asset_manager->selected_directory = 1;
       },
       {M::RemoveAssetDirectory{1}}, [](const EditorState& e) { EXPECT_FALSE(e.asset_manager->selected_directory); }},
  };
  for (const Case& c : cases) {
    // Adds the row's name to failure messages, which would otherwise give only the line of the
    // shared code.
    SCOPED_TRACE(c.name);
    // The handle owns the editor and has to outlive the reference taken from it.
    const testing::EditorHandle owner = testing::make_editor_handle();
    EditorState& editor = *owner;
    c.setup(editor);
    for (const M& m : c.messages) send(editor, m);
    c.check(editor);
  }
}

// The status bar's radius and flow steps move the value the same way whichever direction
// the modal drags read.
TEST(WorkingStateActions, AdjustStepsAgreeWithEitherTweakDirection) {
  // Covers both directions with a step up and a step down, four runs in all, each with its own
  // editor.
  for (const auto direction : {settings::ModalTweakDirection::Horizontal, settings::ModalTweakDirection::Vertical}) {
    for (const float step : {20.0f, -20.0f}) {
      const testing::EditorHandle owner = testing::make_editor_handle();
      EditorState& e = *owner;
      settings::UserSettings s;
      s.tool.modal_tweak_direction.value = direction;
      // In place before the modal starts, so the drag is read in the chosen direction from the
      // beginning.
      e.settings = settings::make_shared_settings(std::move(s));
      panels(e, 1, false);
      e.hovered_panel = HoveredPanel{0, 1, 1};
      // A middle value, which leaves room for the flow to move up as well as down.
      e.global_tool_state.flow.value = 0.5f;
      send(e, M::StartInteractionModalCentered{static_cast<std::uint8_t>(ModalKind::Flow)});
      send(e, M::AdjustInteractionModal{step});
      // A step of 20 moves the point from (400, 300) to (420, 280). Horizontal reads the move to
      // the right and vertical the move upwards, and both must raise the flow.
      EXPECT_EQ(e.global_tool_state.flow.value > 0.5f, step > 0) << static_cast<int>(direction) << " " << step;
      // Needed for the negative step: a flow stuck at 0.5 would pass the comparison above, because
      // it is not greater than 0.5 either.
      EXPECT_NE(e.global_tool_state.flow.value, 0.5f);
    }
  }
}

}  // namespace
}  // namespace orvel
