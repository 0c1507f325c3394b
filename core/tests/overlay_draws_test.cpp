// Which overlays a panel draws and the UV grid's inputs.

#include <gtest/gtest.h>

#include "core/state/viewport/overlay_draws.h"
#include "core/state/viewport/scene_callbacks.h"

namespace orvel {
namespace {

using model::ViewportSceneContent;
using D = OverlayDraw;

// Compares whole vectors, so the draw order counts as well as the set: on a Uv2d panel symmetry
// comes first and the wireframe last. Missing placeholder buffers drop only the symmetry entry.
// The wireframe bound is inclusive, since 0.001 draws it and 0.0009 does not.
TEST(OverlayDraws, ByContentWireframeThresholdAndActiveSurface) {
  struct Case {
    ViewportSceneContent content;
    bool active, placeholder;
    float wireframe;
    std::vector<OverlayDraw> want;
  };
  const Case cases[] = {
      {ViewportSceneContent::Scene3d, true, true, 0.0009f, {D::Surface3dSolid}},
      {ViewportSceneContent::Scene3d, true, true, 0.001f, {D::Surface3dSolid, D::Surface3dWireframe}},
      {ViewportSceneContent::Uv2d, true, true, 1.0f, {D::Uv2dSymmetry, D::Uv2dSolid, D::Uv2dGrid, D::Uv2dWireframe}},
      {ViewportSceneContent::Uv2d, true, false, 1.0f, {D::Uv2dSolid, D::Uv2dGrid, D::Uv2dWireframe}},
      // No active surface (or none with buffers) hides every overlay, the UV grid included.
      {ViewportSceneContent::Uv2d, false, true, 1.0f, {}},
      {ViewportSceneContent::Scene3d, false, true, 1.0f, {}},
      {ViewportSceneContent::ReferenceBoard, true, true, 1.0f, {}},
  };
  for (const Case& c : cases) {
    OverlayFacts f;
    f.content = c.content;
    f.active_surface_has_buffers = c.active;
    f.placeholder_has_buffers = c.placeholder;
    f.wireframe_opacity = c.wireframe;
    EXPECT_EQ(overlay_draws(f), c.want) << int(c.content) << " " << c.active << " " << c.wireframe;
  }
}

TEST(OverlayDraws, UvGridInputsFollowTheActiveLayerAndTheAspectChoice) {
  EXPECT_EQ(uv_grid_inputs(nullptr), (UvGridInputs{{1, 1}, 1.0f}));
  model::TextureSet set;
  // Set before any layer exists, so the next check shows that the aspect also falls back to 1, not
  // to this reference's 0.5.
  set.reference_resolution = {2048, 1024};
  EXPECT_EQ(uv_grid_inputs(&set), (UvGridInputs{{1, 1}, 1.0f}));  // no active layer
  model::CanvasLayer layer;
  layer.resolution = {512, 0};
  set.layers.push_back(layer);
  set.active_layer_idx = 0;
  // The layer's zero height is raised to 1, while the aspect is height over width of the set's
  // reference, 1024 / 2048 = 0.5, and not of the layer.
  EXPECT_EQ(uv_grid_inputs(&set), (UvGridInputs{{512, 1}, 0.5f}));
  set.uv_aspect_ratio = model::TextureSetUvAspectRatio::Square;
  // The reference is still 2048 x 1024, so Square overrides a ratio that would give 0.5.
  EXPECT_EQ(uv_grid_inputs(&set).aspect, 1.0f);
  set.uv_aspect_ratio = model::TextureSetUvAspectRatio::ReferenceResolution;
  set.reference_resolution = {4096, 0};
  // 0 / 4096 would be 0; the aspect is held at a floor of 0.0001.
  EXPECT_EQ(uv_grid_inputs(&set).aspect, 0.0001f);
  set.reference_resolution = {0, 1024};
  // A zero width gives the neutral 1. Raising it to 1, as for the layer's height, would give 1024
  // here.
  EXPECT_EQ(uv_grid_inputs(&set).aspect, 1.0f);
}

TEST(SceneCallbacks, ProjectConstantsAreWrittenOnlyForAChangeBeyondTheEpsilon) {
  const ProjectConstants written{0.1f, 1000.0f};
  struct Case {
    float near, far;
    bool changed;
  };
  // Near 0.1 floats lie about 7.5e-9 apart, so adding 1e-8 gives a different float that must still
  // count as unchanged; a plain inequality would fail that row. The last two rows move near and
  // far separately, so each one alone must trigger a write.
  for (const Case& c : {Case{0.1f, 1000.0f, false}, Case{0.1f + 1e-8f, 1000.0f, false},
                        Case{0.1f + 2e-7f, 1000.0f, true}, Case{0.1f, 1000.1f, true}}) {
    EXPECT_EQ(project_constants_changed(written, c.near, c.far), c.changed) << c.near << " " << c.far;
  }
}

}  // namespace
}  // namespace orvel
