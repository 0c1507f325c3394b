/*
 * Checks how a click in a panel becomes a selected surface. collect_pick_hits tests a ray against
 * the surface runtimes and returns the hits nearest first; pick_surface_at_pixel builds that ray
 * from a pixel, passes over hits whose colour is fully transparent and selects the first one left.
 * Each test adds quads, numbered in the order of the add_quad calls, with larger z nearer to the
 * camera. The last test sends whole strokes through handle_tool_input over such quads and reads
 * back undo steps and notifications.
 */
#include "core/state/viewport/surface_pick.h"

#include <gtest/gtest.h>

#include <map>

#include "core/document/new_document.h"
#include "core/model/canvas_storage.h"
#include "core/state/app_message.h"
#include "core/state/canvas_record.h"
#include "core/state/editor_action.h"
#include "core/state/tool_preset.h"
#include "core/state/viewport/tool_input.h"
#include "editor_test_support.h"
#include "surface_fixture.h"

namespace orvel {
namespace {

using testing::add_quad;

// Alpha per texture set; records every question.
class FakeTransparency final : public PickTransparency {
 public:
  bool has_display_color(const EditorState&) override { return display_color; }
  float color_alpha(const EditorState&, std::size_t texture_set, Vec2 uv) override {
    asked.push_back({texture_set, uv});
    // A set missing from the map is inserted with 0, so it counts as fully transparent until a
    // test gives it an alpha.
    return alpha[texture_set];
  }

  bool display_color = true;
  std::map<std::size_t, float> alpha;
  std::vector<std::pair<std::size_t, Vec2>> asked;
};

class SurfacePick : public ::testing::Test {
 protected:
  void SetUp() override {
    // An odd-sized panel: the centre pixel's ray is exactly (0, 0, -1), parallel to z.
    testing::single_panel(editor, model::ViewportSceneContent::Scene3d, 401, 201);
    editor.model.texture_sets.resize(2);
  }
  std::optional<model::Index> active() const { return editor.model.surfaces.active_surface_idx; }
  // Pixel (200, 100) is the middle of 401 x 201, with 200 columns and 100 rows on either side. The
  // result says whether the panel could be picked in, not whether a surface was hit, so tests read
  // active() for the outcome.
  bool pick_centre() { return pick_surface_at_pixel(editor, 0, 200, 100); }
  bool pick_centre(PickTransparency& t) { return pick_surface_at_pixel(editor, 0, 200, 100, t); }

  EditorState editor = testing::make_editor();
};

TEST_F(SurfacePick, AxisParallelRayHitsWithTheUvUnderThePixel) {
  const auto hits = collect_pick_hits(editor.surface_runtimes, {0.25f, -0.5f, 5}, {0, 0, -1});
  EXPECT_TRUE(hits.empty());
  add_quad(editor, 0, {-1, -1}, {1, 1});
  const auto hit = collect_pick_hits(editor.surface_runtimes, {0.25f, -0.5f, 5}, {0, 0, -1});
  ASSERT_EQ(hit.size(), 1u);
  // The quad spans -1 to 1, so x 0.25 gives u = (0.25 + 1) / 2 = 0.625 and y -0.5 gives v = (-0.5
  // + 1) / 2 = 0.25. The ray starts at z 5 and meets the quad at z 0, hence 5 * 5 = 25.
  EXPECT_NEAR(hit[0].uv.x, 0.625f, 1e-6f);
  EXPECT_NEAR(hit[0].uv.y, 0.25f, 1e-6f);
  EXPECT_FLOAT_EQ(hit[0].distance_squared, 25.0f);

  EXPECT_TRUE(pick_centre());
  EXPECT_EQ(active(), 0u);
}

TEST_F(SurfacePick, TheSelectMessagesReachThePickAndTheSelection) {
  add_quad(editor, 1, {-1, -1}, {1, 1});
  add_quad(editor, 0, {-1, -1}, {1, 1});
  apply_editor_action(editor, AppMessage{AppMessage::SelectSurface{1}}, nullptr, {});
  EXPECT_EQ(active(), 1u);
  apply_editor_action(editor, AppMessage{AppMessage::SelectSurfaceAtPixel{0, 200, 100}}, nullptr, {});
  EXPECT_EQ(active(), 0u);  // the nearer quad
  EXPECT_EQ(editor.history.undo.size(), 2u);
}

TEST_F(SurfacePick, BackFacesAreSkipped) {
  add_quad(editor, 0, {-1, -1}, {1, 1}, /*faces_plus_z=*/false);
  EXPECT_TRUE(collect_pick_hits(editor.surface_runtimes, {0, 0, 5}, {0, 0, -1}).empty());
  EXPECT_TRUE(pick_centre());
  EXPECT_EQ(active(), std::nullopt);
  // Seen from behind, the same quad faces the ray.
  EXPECT_EQ(collect_pick_hits(editor.surface_runtimes, {0, 0, -5}, {0, 0, 1}).size(), 1u);
}

TEST_F(SurfacePick, NearestFirstAndEqualDistancesKeepListOrder) {
  // Seen from z 5 the squared distances are 49 for surface 0 and 16 for surfaces 1 and 2. The tie
  // is settled by list order, so 1 comes before 2 and is also the one a click selects.
  add_quad(editor, -2, {-1, -1}, {1, 1});
  add_quad(editor, 1, {-1, -1}, {1, 1});
  add_quad(editor, 1, {-3, -3}, {3, 3});
  // At z 2 this quad would be the nearest of all, with 3 * 3 = 9, so only its cleared visible flag
  // keeps it out of the hits.
  const std::size_t hidden = add_quad(editor, 2, {-1, -1}, {1, 1});
  editor.surface_runtimes[hidden].visible = false;
  const auto hits = collect_pick_hits(editor.surface_runtimes, {0, 0, 5}, {0, 0, -1});
  ASSERT_EQ(hits.size(), 3u);
  EXPECT_EQ(hits[0].surface, 1u);
  EXPECT_EQ(hits[1].surface, 2u);
  EXPECT_EQ(hits[2].surface, 0u);
  pick_centre();
  EXPECT_EQ(active(), 1u);
}

TEST_F(SurfacePick, TransparentHitsAreClickedThrough) {
  FakeTransparency t;
  // Surface 1 is nearer and shows set 0 with alpha 0, so the walk goes on to surface 0, whose set
  // 1 has alpha 0.25. That is enough to stop: a partly transparent colour is still picked.
  t.alpha = {{0, 0.0f}, {1, 0.25f}};
  add_quad(editor, -1, {-1, -1}, {1, 1}, true, 1);
  add_quad(editor, 1, {-1, -1}, {1, 1}, true, 0);
  pick_centre(t);
  EXPECT_EQ(active(), 0u);
  ASSERT_EQ(t.asked.size(), 2u);
  EXPECT_EQ(t.asked[0].first, 0u);  // nearest first
  EXPECT_NEAR(t.asked[0].second.x, 0.5f, 1e-6f);
  EXPECT_NEAR(t.asked[0].second.y, 0.5f, 1e-6f);

  // Everything transparent: the selection stays.
  t.alpha[1] = 0.0f;
  editor.model.surfaces.active_surface_idx = 1;
  const std::size_t history = editor.history.undo.size();
  EXPECT_TRUE(pick_centre(t));
  EXPECT_EQ(active(), 1u);
  EXPECT_EQ(editor.history.undo.size(), history);
}

TEST_F(SurfacePick, SurfacesWithoutTextureSetAreNeverSeenThrough) {
  FakeTransparency t;
  t.alpha = {{0, 0.0f}};
  add_quad(editor, -1, {-1, -1}, {1, 1});                  // no texture set
  add_quad(editor, -2, {-1, -1}, {1, 1}, true, 7);         // one out of range
  add_quad(editor, 1, {-1, -1}, {1, 1}, true, 0);          // transparent, nearest
  // The one question is about surface 2, nearest at z 1 and transparent. Next in line is surface 0
  // at z -1, which has no set to ask about and is therefore taken at once.
  pick_centre(t);
  EXPECT_EQ(active(), 0u);
  EXPECT_EQ(t.asked.size(), 1u);
}

TEST_F(SurfacePick, WithoutDisplayColourTheNearestHitIsTaken) {
  FakeTransparency t;
  // The alpha map is empty, so the fake would call every surface transparent and nothing would be
  // selected; picking surface 1 shows that alpha was not consulted.
  t.display_color = false;
  add_quad(editor, -1, {-1, -1}, {1, 1}, true, 1);
  add_quad(editor, 1, {-1, -1}, {1, 1}, true, 0);
  pick_centre(t);
  EXPECT_EQ(active(), 1u);
  EXPECT_TRUE(t.asked.empty());
}

TEST_F(SurfacePick, TheLayerSamplerSeesThroughAZeroAlphaColour) {
  // No fake here: pick_centre() without an argument uses the sampler that reads the layers. The
  // alpha sits in custom domain 0, whose storage is slot 1 of domain_storages, behind the disabled
  // slot 0.
  editor.model.domains.custom.resize(1);
  editor.model.domains.custom[0].usage = model::DomainUsage::Color;
  for (float alpha : {0.0f, 1.0f}) {
    model::TextureSet& set = editor.model.texture_sets[alpha == 0.0f ? 0 : 1];
    set.layers.resize(1);
    set.layers[0].resolution = {4, 4};
    set.layers[0].domain_storages = {model::DomainStorage::disabled(),
                                     model::DomainStorage::constant({1, 0, 0, alpha})};
  }
  add_quad(editor, -1, {-1, -1}, {1, 1}, true, 1);
  add_quad(editor, 1, {-1, -1}, {1, 1}, true, 0);
  pick_centre();
  EXPECT_EQ(active(), 0u);
  editor.model.texture_sets[0].layers[0].domain_storages[1] = model::DomainStorage::constant({1, 0, 0, 0.5f});
  pick_centre();
  EXPECT_EQ(active(), 1u);
}

TEST_F(SurfacePick, PanelsWithoutViewReportFalse) {
  add_quad(editor, 0, {-1, -1}, {1, 1});
  // The fixture has panel 0 only, so index 1 names no view. In the next pick the panel exists and
  // the ray just misses.
  EXPECT_FALSE(pick_surface_at_pixel(editor, 1, 200, 100));
  EXPECT_EQ(active(), std::nullopt);
  EXPECT_TRUE(pick_surface_at_pixel(editor, 0, 0, 0));  // beside the quad: nothing hit
  EXPECT_EQ(active(), std::nullopt);
}

// A stroke that changed no texel files no undo step, whatever tiles it saved, and says why
// when the pointer was over a surface: another surface than the active one (once for that
// pair), an active surface without texture coordinates, or a domain holding a constant. Over
// nothing, or over the active surface for no known reason, it says nothing. A stroke that
// changed a texel is one step.
TEST_F(SurfacePick, AStrokeThatChangedNoTexelFilesNoStepAndSaysWhy) {
  editor.notifications = std::make_shared<NotificationCenter>();
  editor.model.domains.custom = {model::new_domain("Color", model::CanvasFormat::ByteColor, model::DomainUsage::Color)};
  editor.model.domains.custom[0].edit_enabled = true;
  editor.model.texture_sets.resize(1);
  model::CanvasLayer layer;
  layer.resolution = {4, 4};
  layer.domain_storages = {model::DomainStorage::disabled(),
                           model::DomainStorage::canvas(*model::allocate_canvas(model::CanvasFormat::ByteColor, 4, 4))};
  editor.model.texture_sets[0].layers = {layer};
  editor.model.texture_sets[0].active_layer_idx = 0;
  add_quad(editor, 0, {-3, -1}, {-1.5f, 1}, true, 0);  // the active one, left of centre
  add_quad(editor, 0, {-1, -1}, {1, 1}, true, 0);      // under the centre pixel
  editor.model.surfaces.surfaces[1].name = "Helmet";
  editor.model.surfaces.active_surface_idx = 0;
  editor.requested_tool = make_shared_tool_preset(make_tool_state(ToolVariant::PaintBrush), "tool");
  ToolInputServices services;
  services.tool_blit = [](PanelViewState&, model::ViewportSceneContent, EditorState&) { return true; };
  bool paints = false;
  // Saves the first tile of every target, as a brush does before its dabs, and paints one texel
  // when `paints`.
  services.update_tool = [&](ToolState&, const ToolContext& context, const ToolSample& sample) {
    if (sample.phase != PointerPhase::Up) return ToolUpdateOutcome::keep_going();
    CanvasRecorder recorder(new_history_recorder("stroke"));
    for (const PaintTarget& t : context.paint_domains) {
      // Saving has to come before the texel change, or undo would restore the new content. The
      // page is saved whether or not paints is set, so the tool finishes with a record either way
      // and its caller has to find out that no texel differs.
      record_canvas_pages(recorder, t.texture_set_index, t.layer_index, t.domain_index, 4, 4, *t.canvas, 0);
      if (paints) ++std::get<model::CanvasStorage::Rgba8>(t.canvas->value).pages[0][5].r;
    }
    return ToolUpdateOutcome::finished(make_canvas_record(std::move(recorder)));
  };
  auto click = [&](float x, float y) {
    for (PointerPhase phase : {PointerPhase::Down, PointerPhase::Up}) {
      ToolSample s;
      s.x = x;
      s.y = y;
      s.phase = phase;
      handle_tool_input(0, editor, s, services);
    }
  };
  auto told = [&] {
    std::vector<std::string> texts;
    for (const NotificationEntry& e : editor.notifications->snapshot()) texts.push_back(e.notification.message);
    editor.notifications->clear();
    return texts;
  };
  using Texts = std::vector<std::string>;
  click(200, 100);
  EXPECT_EQ(told(), Texts{"'Helmet' is not the active surface: select it to paint on it"});
  click(200, 100);
  EXPECT_EQ(told(), Texts{}) << "told twice";
  click(5, 5);  // beside every surface
  EXPECT_EQ(told(), Texts{});
  editor.model.surfaces.active_surface_idx = 1;
  click(200, 100);
  EXPECT_EQ(told(), Texts{});
  EXPECT_TRUE(editor.history.undo.empty());

  model::TriangleMesh& mesh = editor.model.surfaces.surfaces[1].source_mesh;
  const model::SharedArray<model::Vec2f> uvs = mesh.uvs;
  // Six equal coordinates rather than an empty array: texture coordinates that all sit on one
  // point count as having none.
  mesh.uvs = model::SharedArray<model::Vec2f>(std::vector<model::Vec2f>(6, model::Vec2f{0, 0}));
  click(200, 100);
  EXPECT_EQ(told(), Texts{"'Helmet' has no texture coordinates: it is shown but cannot be painted"});
  click(200, 100);
  EXPECT_EQ(told(), Texts{}) << "told twice";
  // Put back so that the constant storage set next is the only reason left to report.
  mesh.uvs = uvs;

  auto& storages = editor.model.texture_sets[0].layers[0].domain_storages;
  const model::DomainStorage canvas = storages[1];
  storages[1] = model::DomainStorage::constant({0.2f, 0.3f, 0.4f, 1.0f});
  click(200, 100);
  EXPECT_EQ(told(), Texts{"Domain 'Color' holds a constant value in this layer: switch it to Canvas to paint"});
  EXPECT_TRUE(editor.history.undo.empty());

  storages[1] = canvas;
  paints = true;
  click(200, 100);
  EXPECT_EQ(told(), Texts{});
  // One step in total also proves that none of the earlier clicks left one behind.
  EXPECT_EQ(editor.history.undo.size(), 1u);
}

}  // namespace
}  // namespace orvel
