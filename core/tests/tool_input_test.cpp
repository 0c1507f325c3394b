#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/model/canvas_storage.h"
#include "core/state/editor_state.h"
#include "core/state/interaction_modal.h"
#include "core/state/tool_preset.h"
#include "core/state/viewport/layer_sampling.h"
#include "core/state/viewport/tool_input.h"
#include "editor_test_support.h"

namespace orvel {
namespace {

using model::ViewportSceneContent;

ToolSample at(std::uint8_t phase, float x, float y) {
  ToolSample s;
  s.x = x;
  s.y = y;
  s.distance = 0.25f;
  s.phase = static_cast<PointerPhase>(phase);
  return s;
}

// An editor with two panels (3D, then the given content), one surface painted through one
// texture set with one layer, and the given tool active; the services log what they are
// asked to do and the tool finishes as the script says.
struct Fixture {
  EditorState editor = testing::make_editor();
  std::vector<std::string> log;
  ToolUpdateOutcome::Tag next_tag = ToolUpdateOutcome::Tag::Continue;
  bool next_with_record = false;
  bool next_record_tiles = true;  // the record saved a canvas tile
  std::vector<const PanelViewState*> tool_panels;
  // What each tool call was given to query: its surface, its geometry and the document's surface.
  struct Queried {
    const model::MeshSurface* surface;
    const model::SurfaceRuntime* runtime;
    const model::MeshSurface* document;
    ViewportSceneContent content;
  };
  std::vector<Queried> queried;

  explicit Fixture(ToolVariant tool, ViewportSceneContent second = ViewportSceneContent::Scene3d) {
    editor.model.layout.panels.resize(2);
    editor.model.layout.panels[0].content = ViewportSceneContent::Scene3d;
    editor.model.layout.panels[1].content = second;
    editor.panel_view_states.resize(2);
    model::MeshSurface surface;
    surface.texture_set_idx = 0;
    editor.model.surfaces.surfaces.push_back(std::move(surface));
    editor.model.surfaces.active_surface_idx = 0;
    model::TextureSet set;
    set.layers.resize(1);
    set.active_layer_idx = 0;
    editor.model.texture_sets.push_back(std::move(set));
    editor.requested_tool = make_shared_tool_preset(make_tool_state(tool), "tool");
  }

  ToolInputServices services() {
    ToolInputServices s;
    s.tool_blit = [this](PanelViewState&, ViewportSceneContent, EditorState&) {
      log.push_back("blit");
      return true;
    };
    s.update_tool = [this](ToolState&, const ToolContext& context, const ToolSample& sample) {
      log.push_back("tool " + std::to_string(static_cast<int>(sample.phase)));
      tool_panels.push_back(context.panel);
      queried.push_back({context.surface, context.surface_runtime, context.document_surface, context.content});
      if (next_tag == ToolUpdateOutcome::Tag::Continue) return ToolUpdateOutcome::keep_going();
      std::unique_ptr<HistoryRecord> record;
      if (next_with_record) {
        CanvasRecorder recorder(new_history_recorder("stroke"));
        if (next_record_tiles) recorder.recorded_tiles.insert(CanvasTileKey{});
        record = make_canvas_record(std::move(recorder));
      }
      return ToolUpdateOutcome::finished(std::move(record));
    };
    s.modal_drag = [this](std::uint8_t kind, EditorState&, const ModalRuntime& r) {
      log.push_back("drag " + std::to_string(kind) + (r.updated ? " updated" : ""));
    };
    return s;
  }

  void input(std::size_t panel, const ToolSample& sample) { handle_tool_input(panel, editor, sample, services()); }
};

TEST(ToolInput, APressOnAReferenceBoardStartsSampleColourEvenWithAToolActive) {
  Fixture f(ToolVariant::PaintBrush, ViewportSceneContent::ReferenceBoard);
  ::testing::internal::CaptureStdout();
  f.input(1, at(0, 5.0f, 6.0f));
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.rfind("Start modal runtime: ModalRuntime { panel_index: 1, start: [5, 6]", 0), 0u) << out;
  EXPECT_EQ(f.editor.modal->state, InteractionModal::kAtPointer);
  const ModalRuntime* runtime = f.editor.modal->runtime();
  ASSERT_TRUE(runtime);
  EXPECT_EQ(runtime->kind, static_cast<std::uint8_t>(ModalKind::SampleColor));
  EXPECT_EQ(f.editor.radius_mode, 2);
  // The start applies the drag once, then the press itself is the first update.
  EXPECT_EQ(f.log, (std::vector<std::string>{"drag 5", "drag 5 updated"}));
}

TEST(ToolInput, PointerRecordsFollowThePhase) {
  Fixture f(ToolVariant::PaintBrush);
  f.input(0, at(1, 1.0f, 2.0f));  // a drag with nothing running
  EXPECT_EQ(f.editor.last_pointer, (PointerRecord{{1.0f, 2.0f}, 0, 0.25f}));
  EXPECT_FALSE(f.editor.hover_pointer);
  EXPECT_FALSE(f.editor.modal->busy());
  EXPECT_TRUE(f.log.empty());

  f.input(1, at(2, 3.0f, 4.0f));  // hover
  EXPECT_EQ(f.editor.hover_pointer, (PointerRecord{{3.0f, 4.0f}, 1, 0.25f}));
  EXPECT_EQ(f.editor.last_pointer, f.editor.hover_pointer);

  f.input(0, at(0, 5.0f, 6.0f));  // a press moves only the last pointer
  EXPECT_EQ(f.editor.last_pointer->position, (model::Vec2f{5.0f, 6.0f}));
  EXPECT_EQ(f.editor.hover_pointer->position, (model::Vec2f{3.0f, 4.0f}));
  // Every sample moves the hovered panel and makes its panel the active one.
  ASSERT_TRUE(f.editor.hovered_panel);
  EXPECT_EQ(f.editor.hovered_panel->panel, 0u);
  EXPECT_EQ(f.editor.hovered_panel->x, 5.0f);
  EXPECT_EQ(f.editor.hovered_panel->y, 6.0f);
  EXPECT_EQ(f.editor.active_panel, 0u);

  f.input(5, at(0, 5.0f, 6.0f));  // no such panel
  EXPECT_EQ(f.editor.last_pointer->panel_index, 0u);
  EXPECT_EQ(f.editor.hovered_panel->panel, 0u);
}

TEST(ToolInput, SamplesFromAnotherPanelGoToTheRunningStroke) {
  Fixture f(ToolVariant::Fill);
  f.input(0, at(0, 1.0f, 1.0f));
  ASSERT_EQ(f.editor.modal->state, InteractionModal::kStroke);
  f.input(1, at(1, 2.0f, 2.0f));
  ASSERT_EQ(f.tool_panels.size(), 2u);
  EXPECT_EQ(f.tool_panels[1], &f.editor.panel_view_states[0]);
  const ToolInteraction* interaction = f.editor.modal->interaction();
  ASSERT_TRUE(interaction);
  EXPECT_EQ(interaction->current_sample->panel_index, 0u);
  EXPECT_EQ(interaction->current_sample->position, (model::Vec2f{2.0f, 2.0f}));
}

TEST(ToolInput, APressBlitsOnlyForToolsOnScreenCanvases) {
  struct Case {
    ToolVariant tool;
    bool blits;
  };
  for (const Case c : {Case{ToolVariant::PaintBrush, false}, Case{ToolVariant::Eraser, false},
                       Case{ToolVariant::TriangleSelection, false}, Case{ToolVariant::Fill, true},
                       Case{ToolVariant::SmudgeBrush, true}, Case{ToolVariant::Sampler, true}}) {
    Fixture f(c.tool);
    f.input(0, at(0, 1.0f, 1.0f));
    EXPECT_EQ(f.log.front() == "blit", c.blits) << static_cast<int>(c.tool);
    EXPECT_EQ(f.log.back(), "tool 0");
  }

  // A panel shown before its first tool blit gets it at the press, whatever the tool.
  Fixture owed(ToolVariant::PaintBrush);
  owed.editor.panel_view_states[0].init_dirty_rects().dirty->tool_blit_deferred = true;
  owed.input(0, at(0, 1.0f, 1.0f));
  EXPECT_EQ(owed.log.front(), "blit");
  EXPECT_EQ(owed.log.back(), "tool 0");
  EXPECT_FALSE(owed.editor.panel_view_states[0].dirty->tool_blit_deferred);
  EXPECT_FALSE(owed.editor.panel_view_states[0].dirty->tool_blit_pending);

  // A failed blit drops the press.
  Fixture failing(ToolVariant::Fill);
  ToolInputServices s = failing.services();
  s.tool_blit = [](PanelViewState&, ViewportSceneContent, EditorState&) { return false; };
  handle_tool_input(0, failing.editor, at(0, 1.0f, 1.0f), s);
  EXPECT_FALSE(failing.editor.modal->busy());
}

// A record that saved no canvas tile (a click beside the model) is no undo step and leaves
// the document saved.
TEST(ToolInput, AFinishedStrokePushesItsRecordWhenItSavedATile) {
  struct Case {
    bool with_record, tiles;
    std::size_t steps;
  };
  for (const Case c : {Case{false, false, 0}, Case{true, false, 0}, Case{true, true, 1}}) {
    Fixture f(ToolVariant::Fill);
    f.input(0, at(0, 1.0f, 1.0f));
    f.editor.panel_view_states[1].tool_preview_active = true;
    // Every texture set's display preview goes, the unpainted one and a stroke without record too.
    f.editor.texture_set_runtimes.resize(2);
    for (model::TextureSetRuntime& runtime : f.editor.texture_set_runtimes)
      runtime.display_preview = std::make_unique<model::TextureSetPreviewGpu>();
    f.next_tag = ToolUpdateOutcome::Tag::Finished;
    f.next_with_record = c.with_record;
    f.next_record_tiles = c.tiles;
    f.input(0, at(3, 1.0f, 1.0f));
    EXPECT_EQ(f.editor.modal->state, InteractionModal::kFree);
    EXPECT_EQ(f.editor.history.undo.size(), c.steps);
    EXPECT_EQ(f.editor.history.has_unsaved_changes(), c.steps > 0);
    EXPECT_FALSE(f.editor.panel_view_states[1].tool_preview_active);
    EXPECT_FALSE(f.editor.texture_set_runtimes[0].display_preview || f.editor.texture_set_runtimes[1].display_preview);
  }
}

TEST(ToolInput, APressWhileThePresetIsEditedIsDropped) {
  Fixture f(ToolVariant::Fill);
  {
    auto editing = f.editor.requested_tool->try_write();
    ASSERT_TRUE(editing);
    f.input(0, at(0, 1.0f, 1.0f));
  }
  EXPECT_FALSE(f.editor.modal->busy());
  EXPECT_TRUE(f.log.empty());

  f.editor.requested_tool->poison();
  f.input(0, at(0, 1.0f, 1.0f));
  EXPECT_FALSE(f.editor.modal->busy());

  Fixture none(ToolVariant::Fill);
  none.editor.requested_tool = nullptr;
  none.input(0, at(0, 1.0f, 1.0f));
  EXPECT_FALSE(none.editor.modal->busy());
}

TEST(ToolInput, AReleaseEndsAPointerModalOnlyWhenModalsFollowThePointer) {
  for (auto behavior : {settings::ModalControlBehavior::OnPoinerDown, settings::ModalControlBehavior::OnShortcutPress}) {
    Fixture f(ToolVariant::PaintBrush);
    settings::UserSettings user;
    user.tool.modal_control_behavior.value = behavior;
    f.editor.settings = settings::make_shared_settings(std::move(user));
    f.editor.pending_modal_kind = static_cast<std::uint8_t>(ModalKind::Radius);
    ::testing::internal::CaptureStdout();
    f.input(0, at(0, 1.0f, 1.0f));
    (void)::testing::internal::GetCapturedStdout();
    ASSERT_EQ(f.editor.modal->state, InteractionModal::kAtPointer);
    f.input(0, at(1, 4.0f, 1.0f));
    EXPECT_EQ(f.editor.modal->runtime()->current, (model::Vec2f{4.0f, 1.0f}));
    f.input(0, at(3, 4.0f, 1.0f));
    const bool ended = behavior == settings::ModalControlBehavior::OnPoinerDown;
    EXPECT_EQ(f.editor.modal->state, ended ? InteractionModal::kFree : InteractionModal::kAtPointer);
  }
}

// A modal started during a stroke first releases the stroke where its pointer last was, so
// that what it painted keeps its undo step; then the stroke's copy goes.
TEST(ToolInput, StartingAModalReleasesARunningStrokeFirst) {
  Fixture f(ToolVariant::Fill);
  f.input(0, at(0, 1.0f, 1.0f));
  f.input(0, at(1, 3.0f, 2.0f));
  ASSERT_EQ(f.editor.modal->state, InteractionModal::kStroke);
  f.next_tag = ToolUpdateOutcome::Tag::Finished;
  f.next_with_record = true;
  f.log.clear();
  ::testing::internal::CaptureStdout();
  EXPECT_TRUE(start_modal_runtime(1, f.editor, 1, InteractionModal::kCentered, 50.0f, 40.0f, f.services()));
  EXPECT_FALSE(start_modal_runtime(2, f.editor, 1, InteractionModal::kCentered, 50.0f, 40.0f, f.services()));
  (void)::testing::internal::GetCapturedStdout();
  EXPECT_EQ(f.log, (std::vector<std::string>{"tool 3", "drag 1"}));
  EXPECT_EQ(f.editor.history.undo.size(), 1u);
  EXPECT_EQ(f.editor.modal->state, InteractionModal::kCentered);
  EXPECT_FALSE(f.editor.modal->interaction());
  // A centred modal ignores the pointer.
  f.log.clear();
  f.input(1, at(1, 9.0f, 9.0f));
  EXPECT_TRUE(f.log.empty());

  // A tool that does not finish at the release still gives the record up to the modal.
  Fixture g(ToolVariant::Fill);
  g.input(0, at(0, 1.0f, 1.0f));
  ::testing::internal::CaptureStdout();
  EXPECT_TRUE(start_modal_runtime(1, g.editor, 1, InteractionModal::kCentered, 50.0f, 40.0f, g.services()));
  (void)::testing::internal::GetCapturedStdout();
  EXPECT_EQ(g.editor.modal->state, InteractionModal::kCentered);
  EXPECT_TRUE(g.editor.history.undo.empty());
}

// In a UV panel the tool paints the canvas plane that the panel shows; the document's surface
// stays the one it records for.
TEST(ToolInput, AStrokeInAUvPanelQueriesTheCanvasPlane) {
  for (ToolVariant tool : {ToolVariant::PaintBrush, ToolVariant::Fill}) {
    Fixture f(tool, ViewportSceneContent::Uv2d);
    f.editor.surface_runtimes.resize(1);
    f.input(1, at(0, 7.0f, 8.0f));
    f.input(1, at(1, 9.0f, 8.0f));
    ASSERT_EQ(f.queried.size(), 2u) << static_cast<int>(tool);
    for (const Fixture::Queried& q : f.queried) {
      EXPECT_EQ(q.surface, &f.editor.placeholder.record);
      EXPECT_EQ(q.runtime, &f.editor.placeholder.runtime);
      EXPECT_EQ(q.document, &f.editor.model.surfaces.surfaces.front());
      EXPECT_EQ(q.content, ViewportSceneContent::Uv2d);
    }
    EXPECT_EQ(f.editor.modal->state, InteractionModal::kStroke);

    // The same stroke in the 3D panel queries the document's surface itself.
    Fixture scene(tool);
    scene.editor.surface_runtimes.resize(1);
    scene.input(0, at(0, 7.0f, 8.0f));
    ASSERT_EQ(scene.queried.size(), 1u);
    EXPECT_EQ(scene.queried[0].surface, &scene.editor.model.surfaces.surfaces.front());
    EXPECT_EQ(scene.queried[0].runtime, &scene.editor.surface_runtimes.front());
  }
}

// The display's blit leaves the mirrored views without screen canvases. A press makes them from
// the active layer under the pixels for the views its stroke reads: all for the tools blitted
// at their press and for wet paint, the first for the CpuDeferred preview, none for the other
// strokes. A view that holds canvases keeps them.
TEST(ToolInput, APressMakesTheScreenCanvasesOfTheStrokesThatReadThem) {
  using Mode = model::TextureSetDisplayMode;
  // Views of two pixels, the first over the surface; the layer's mask is disabled (white).
  const auto prepare = [](Fixture& f, ToolVariant variant, Mode mode, bool wet) {
    ToolState tool = make_tool_state(variant);
    if (auto* brush = tool.get_if<ToolVariant::PaintBrush>()) {
      brush->wet_paint.enabled.value = wet;
      brush->wet_paint.mix.value = 0.5f;
    }
    f.editor.requested_tool = make_shared_tool_preset(std::move(tool), "tool");
    f.editor.surface_runtimes.resize(1);
    model::TextureSet& set = f.editor.model.texture_sets[0];
    set.display_mode = mode;
    set.layers[0].resolution = {4, 4};
    set.layers[0].domain_storages = {model::DomainStorage::disabled()};
    PanelViewState& view = f.editor.panel_view_states[0];
    for (int i = 0; i < 2; ++i) {
      ToolBlitView v = ToolBlitView::fresh(2, 1);
      v.pixels = {{{0.5f, 0.25f}, {0.375f, 0.625f}, 0}, {{0, 0}, {0, 0}, ToolBlitPixel::kNoSurface}};
      view.tool_blit_targets.push_back(std::move(v));
    }
    return &view;
  };
  struct Case {
    ToolVariant tool;
    Mode mode;
    bool wet;
    std::size_t made;  // views
  };
  for (const Case c : {Case{ToolVariant::PaintBrush, Mode::CpuDeferred, false, 1},
                       Case{ToolVariant::PaintBrush, Mode::GpuForward, false, 0},
                       Case{ToolVariant::PaintBrush, Mode::GpuForward, true, 2},
                       Case{ToolVariant::Eraser, Mode::CpuDeferred, false, 1},
                       Case{ToolVariant::Eraser, Mode::GpuForward, false, 0},
                       Case{ToolVariant::TriangleSelection, Mode::CpuDeferred, false, 0},
                       Case{ToolVariant::Fill, Mode::GpuForward, false, 2}}) {
    const std::string label = std::to_string(static_cast<int>(c.tool)) + (c.mode == Mode::GpuForward ? " forward" : "") +
                              (c.wet ? " wet" : "");
    Fixture f(c.tool);
    const PanelViewState* view = prepare(f, c.tool, c.mode, c.wet);
    f.input(0, at(0, 0.5f, 0.5f));
    ASSERT_EQ(f.editor.modal->state, InteractionModal::kStroke) << label;
    for (std::size_t i = 0; i < view->tool_blit_targets.size(); ++i) {
      const ToolBlitView& v = view->tool_blit_targets[i];
      ASSERT_EQ(v.canvases.size(), i < c.made ? 1u : 0u) << label << " view " << i;
      if (i >= c.made) continue;
      const model::Color covered = canvas_texel_color(v.canvases[0], 0, 0);
      EXPECT_EQ(covered.r, 1.0f) << label;
      EXPECT_EQ(canvas_texel_color(v.canvases[0], 1, 0).r, 0.0f) << label;  // left as allocated
    }
  }

  // A preview painted into the first view's canvases is what the next stroke starts from.
  Fixture f(ToolVariant::PaintBrush);
  PanelViewState& view = *prepare(f, ToolVariant::PaintBrush, Mode::GpuForward, true);
  auto painted = model::allocate_canvas(f.editor.model.domains.mask.format, 2, 1);
  ASSERT_TRUE(painted);
  view.tool_blit_targets[0].canvases.push_back(std::move(*painted));
  f.input(0, at(0, 0.5f, 0.5f));
  EXPECT_EQ(canvas_texel_color(view.tool_blit_targets[0].canvases.at(0), 0, 0).r, 0.0f);
  ASSERT_EQ(view.tool_blit_targets[1].canvases.size(), 1u);
  EXPECT_EQ(canvas_texel_color(view.tool_blit_targets[1].canvases[0], 0, 0).r, 1.0f);
}

}  // namespace
}  // namespace orvel
