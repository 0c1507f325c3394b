/*
 * Tests the state that refresh_editor_state derives from the document and the settings: surface
 * visibility, the setup of an empty document, texture display sizes, the published optimisation
 * target and the brush previews. The tests change the source data, refresh, and read the derived
 * values; some refresh again to show that unchanged input leaves the result alone. Camera bindings
 * are tested through configure_camera_controller directly, and the brush preview image through its
 * renderer.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "core/state/editor_refresh.h"
#include "core/state/tool/brush_preview.h"
#include "core/state/tool/paint_brush.h"
#include "core/state/tool/tool_options.h"
#include "editor_test_support.h"

namespace orvel {
namespace {

// Adds to both lists, because a surface and its runtime belong together by index.
void add_surface(EditorState& editor, bool mute, bool solo) {
  model::MeshSurface s;
  s.visibility_mute = mute;
  s.visibility_solo = solo;
  editor.model.surfaces.surfaces.push_back(std::move(s));
  editor.surface_runtimes.emplace_back();
}

TEST(EditorRefresh, SoloAndMuteDecideVisibility) {
  struct Case {
    std::vector<std::pair<bool, bool>> mute_solo;
    std::vector<bool> visible;
  };
  // One solo surface anywhere hides all that are not solo, and mute wins over solo. In the last
  // case the solo surface is muted itself, so nothing is left to show.
  const Case cases[] = {
      {{{false, false}, {true, false}}, {true, false}},
      {{{true, false}, {false, true}}, {false, true}},  // only the solo surface
      {{{false, false}, {true, true}}, {false, false}},  // solo on a muted surface: nothing
  };
  for (const Case& c : cases) {
    EditorState editor = testing::make_editor();
    for (auto [mute, solo] : c.mute_solo) add_surface(editor, mute, solo);
    refresh_editor_state(editor);
    for (std::size_t i = 0; i < c.visible.size(); ++i) EXPECT_EQ(editor.surface_runtimes[i].visible, c.visible[i]) << i;
  }
}

TEST(EditorRefresh, EmptyDocumentGetsItsSetupStateOnce) {
  EditorState editor = testing::make_editor();
  refresh_editor_state(editor);
  ASSERT_TRUE(editor.initial_document_setup);
  // The id marks this one setup object: had the second refresh built a new setup, its resolution
  // would carry another id.
  const UniqueId id = editor.initial_document_setup->resolution.id;
  refresh_editor_state(editor);
  EXPECT_EQ(editor.initial_document_setup->resolution.id, id);

  EditorState with_surface = testing::make_editor();
  add_surface(with_surface, false, false);
  refresh_editor_state(with_surface);
  EXPECT_FALSE(with_surface.initial_document_setup);
}

TEST(EditorRefresh, TextureSetsTakeTheirDisplaySize) {
  EditorState editor = testing::make_editor();
  model::TextureSet set;
  // One wide and one tall layer in the same set: the display size comes out square, so it does not
  // follow the shape of either layer alone.
  for (model::IVec2 r : {model::IVec2{4096, 1024}, model::IVec2{1024, 4096}}) {
    model::CanvasLayer layer;
    layer.resolution = r;
    set.layers.push_back(std::move(layer));
  }
  editor.model.texture_sets.push_back(std::move(set));
  editor.texture_set_runtimes.emplace_back();
  refresh_editor_state(editor);
  EXPECT_EQ(editor.texture_set_runtimes[0].display_resolution, (model::UVec2{2048, 2048}));
  EXPECT_EQ(editor.texture_set_runtimes[0].display_tile_dirty->read().value()->size(), 256u);
}

TEST(EditorRefresh, KeymapPresetsSetTheCameraBindings) {
  CameraController controller;
  // A marker value, so that the checks can tell a binding left alone from one that was cleared or
  // replaced.
  const InputBinding kept{99, true};
  controller.settings.roll_binding = kept;
  controller.settings.zoom_in_binding = kept;
  settings::CameraControlSettings maya;
  maya.keymap_preset = settings::KeymapPreset::Maya;
  maya.pointer_inertia = true;
  maya.rotation_speed = 0.75f;
  configure_camera_controller(controller, &maya);
  // A reference, not a copy: the checks after each later configure call read the new settings
  // through it.
  const ControllerSettings& c = controller.settings;
  EXPECT_EQ(c.roll_binding, kept);  // binding 2 is left as it was
  // Unlike the roll binding, zoom-in is cleared by this preset, though both started with the
  // marker.
  EXPECT_FALSE(c.zoom_in_binding);
  EXPECT_EQ(c.activate_binding, (InputBinding{226, true}));
  EXPECT_EQ(c.rotate_binding, (InputBinding{0, false}));
  EXPECT_EQ(c.pan_binding, (InputBinding{2, false}));
  // The setting is a bool but the controller keeps a float, so true becomes 1.0.
  EXPECT_EQ(c.pointer_inertia, 1.0f);
  EXPECT_EQ(c.rotation_speed, 0.75f);

  settings::CameraControlSettings blender;
  blender.keymap_preset = settings::KeymapPreset::Blender;
  configure_camera_controller(controller, &blender);
  EXPECT_EQ(c.activation, 1);
  EXPECT_EQ(c.activation_button, 2);
  EXPECT_EQ(c.zoom_binding, (InputBinding{224, true}));  // Ctrl, not Maya's right button

  // Settings left at their defaults: the roll binding that survived the Maya preset is now
  // cleared, and activation goes from Blender's 1 back to 0.
  settings::CameraControlSettings fallback;
  configure_camera_controller(controller, &fallback);
  EXPECT_FALSE(c.roll_binding);
  EXPECT_EQ(c.zoom_binding, (InputBinding{224, true}));
  EXPECT_EQ(c.activation, 0);
}

// The refresh hands the optimisation target to the next stroke's raster cache.
TEST(EditorRefresh, PublishesTheOptimisationTargetForTheRasterCache) {
  EditorState editor = testing::make_editor();
  // The order matters for the last check: memory use comes first, so low_memory has to outlast the
  // later switch to performance.
  for (auto target : {settings::OptimizationTarget::MemoryUsage, settings::OptimizationTarget::Performance}) {
    settings::UserSettings s;
    s.performance.optimization_target.value = target;
    editor.settings = settings::make_shared_settings(std::move(s));
    refresh_editor_state(editor);
    EXPECT_EQ(published_optimization_target(), target);
  }
  EXPECT_TRUE(editor.low_memory) << "set once memory use was asked for";
}

// Reduces an image to one number for the golden test. Unsigned overflow wraps, which the hash
// relies on. The expected value depends on the start value and on the xor coming before the
// multiplication, so a change to either needs a new golden number.
std::uint64_t fnv1a(const std::vector<std::uint8_t>& bytes) {
  std::uint64_t h = 1469598103934665603ull;
  for (std::uint8_t b : bytes) h = (h ^ b) * 1099511628211ull;
  return h;
}

TEST(BrushPreview, DefaultBrushMatchesItsGoldenImage) {
  const ToolState tool = make_tool_state(ToolVariant::PaintBrush);
  const std::vector<std::uint8_t> image = render_brush_preview(tool.get<ToolVariant::PaintBrush>());
  ASSERT_EQ(image.size(), 256u * 64u);
  // One byte per pixel in rows of 256, so this is x = 2 in row 32, the middle of the 64 rows.
  EXPECT_EQ(image[32 * 256 + 2], 0) << "the stroke starts near x = 18";
  EXPECT_GT(image[32 * 256 + 128], 200) << "full pressure mid-stroke";
  // The hash covers each byte, so any change in the rendering shows here; the two pixel checks
  // before it give a first hint of what went wrong.
  EXPECT_EQ(fnv1a(image), 1654609759803812448ull);
}

TEST(BrushPreview, RenderedAgainOnlyAfterAnOptionChangeOfItsPreset) {
  EditorState editor = testing::make_editor();
  editor.tool_presets.push_back(make_shared_tool_preset(make_tool_state(ToolVariant::PaintBrush), {}));
  editor.tool_presets.push_back(make_shared_tool_preset(make_tool_state(ToolVariant::Eraser), {}));
  editor.tool_presets.push_back(make_shared_tool_preset(make_tool_state(ToolVariant::SmoothBrush), {}));
  refresh_editor_state(editor);
  // Looks for a paint brush first, then for an eraser, and gives null for tools with neither, such
  // as the smooth brush. The write locks are released on return, so the pointer does not block a
  // later refresh.
  const auto preview_of = [&](std::size_t i) -> BrushPreview* {
    auto preset = editor.tool_presets[i]->write();
    ToolState& tool = preset.value()->tool;
    BrushSettings* brush = tool.get_if<ToolVariant::PaintBrush>();
    if (!brush) brush = tool.get_if<ToolVariant::Eraser>();
    return brush ? &**brush->preview->write() : nullptr;
  };
  for (std::size_t i : {0u, 1u}) {
    BrushPreview* p = preview_of(i);
    ASSERT_TRUE(p && p->present());
    EXPECT_EQ(p->width, 256u);
    EXPECT_EQ(p->height, 64u);
    EXPECT_TRUE(p->changed);
    // Clears the flag by hand, so that finding it set again can only mean a new rendering.
    p->changed = false;  // shown
  }
  EXPECT_EQ(preview_of(2), nullptr);

  {
    // The block ends the write lock on the preset before the refresh below needs to look at it.
    auto preset = editor.tool_presets[0]->write();
    BrushSettings& brush = preset.value()->tool.get<ToolVariant::PaintBrush>();
    ASSERT_TRUE(apply_property_change(preset.value()->tool,
                                      PropertyChange(FalloffShape::Constant, brush.falloff.shape.id)));
  }
  refresh_editor_state(editor);
  // Only the preset whose falloff changed is rendered again; the eraser keeps its cleared flag.
  EXPECT_TRUE(preview_of(0)->changed);
  EXPECT_FALSE(preview_of(1)->changed);
}

}  // namespace
}  // namespace orvel
