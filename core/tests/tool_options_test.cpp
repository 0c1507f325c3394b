/*
 * Checks how apply_property_change delivers one new value to one setting. A change carries a
 * type-erased value and a setting's id, and it returns true only when the id belongs to the given
 * state or module, the held type is exactly the setting's, and the value is finite and differs
 * from the current one. On a paint brush, an accepted change also drops the cached preview and
 * empties the running stroke's raster lists; an unchanged value leaves both alone.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/state/tool/paint_brush.h"
#include "core/state/tool/tool_options.h"

namespace orvel {
namespace {

// std::any keeps the exact type it was given, so a literal's suffix matters: 0.25f is a float,
// 0.25 a double, and nothing converts between them.
PropertyChange change(std::any value, UniqueId id) { return PropertyChange(std::move(value), id); }

bool preview_present(const BrushSettings& brush) { return brush.preview->read().value()->present(); }

void give_preview(BrushSettings& brush) {
  auto slot = brush.preview->write();
  (*slot)->pixels = {1, 2, 3};
  (*slot)->width = 3;
  (*slot)->height = 1;
}

TEST(ToolOptions, PaintBrushTakesNewValuesAndDropsItsPreview) {
  ToolState state = make_tool_state(ToolVariant::PaintBrush);
  BrushSettings& brush = state.get<ToolVariant::PaintBrush>();
  give_preview(brush);
  const UniqueId radius = brush.tip.custom_radius.id;

  EXPECT_FALSE(apply_property_change(state, change(brush.tip.custom_radius.value, radius)));
  EXPECT_TRUE(preview_present(brush)) << "an unchanged value keeps the cached data";
  EXPECT_FALSE(apply_property_change(state, change(std::uint32_t{3}, radius))) << "u32 for an f32 setting";
  EXPECT_FALSE(apply_property_change(state, change(0.25, radius))) << "f64 for an f32 setting";
  EXPECT_FALSE(apply_property_change(state, change(0.25f, UniqueId::next()))) << "another setting's id";
  EXPECT_TRUE(preview_present(brush));

  EXPECT_TRUE(apply_property_change(state, change(0.25f, radius)));
  EXPECT_EQ(brush.tip.custom_radius.value, 0.25f);
  // The setting keeps its id across a change, so the id copied at the start still reaches it in
  // the loop below.
  EXPECT_EQ(brush.tip.custom_radius.id, radius);
  EXPECT_FALSE(preview_present(brush));

  // Non-finite floats never reach the brush.
  for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
    // NaN is unequal to everything, itself included, so comparing with the stored 0.25 alone would
    // take it for a new value.
    EXPECT_FALSE(apply_property_change(state, change(bad, radius)));
    EXPECT_EQ(brush.tip.custom_radius.value, 0.25f);
  }
}

// A running stroke scans its triangles again after an option change.
TEST(ToolOptions, AnOptionChangeEmptiesTheRunningStrokesRasterCache) {
  ToolState state = make_tool_state(ToolVariant::PaintBrush);
  BrushSettings& brush = state.get<ToolVariant::PaintBrush>();
  auto pass = std::make_shared<BrushPass>();
  pass->cache = std::make_shared<RasterCache>(model::UVec2{4, 4}, true);
  (**pass->cache->lists.write()) = {{TexelRecord{}}, {TexelRecord{}, TexelRecord{}}};
  brush.stroke = std::make_unique<PaintBrushWorker>();
  brush.stroke->stroke = std::make_shared<PaintBrushStroke>();
  brush.stroke->stroke->pass = pass;
  // Counts the outer lists, not their records: the cache starts with lists of 1 and 2 records,
  // which gives 2, not 3. The stroke shares this pass, so the lambda sees the very cache that the
  // change empties.
  const auto lists = [&] { return (**pass->cache->lists.read()).size(); };

  EXPECT_FALSE(apply_property_change(state, change(brush.tip.custom_radius.value, brush.tip.custom_radius.id)));
  EXPECT_EQ(lists(), 2u) << "an unchanged value keeps the lists";
  EXPECT_TRUE(apply_property_change(state, change(0.3f, brush.tip.custom_radius.id)));
  EXPECT_EQ(lists(), 0u);
  brush.stroke->shutdown();
}

TEST(ToolOptions, EachSettingTypeAndModuleAnswersOnlyToItsOwnType) {
  ToolState smooth = make_tool_state(ToolVariant::SmoothBrush);
  SmoothBrushTool& s = smooth.get<ToolVariant::SmoothBrush>();
  struct Case {
    const char* name;
    std::any value;
    UniqueId id;
  };
  // Each value must differ from the setting's default as well as match its type, since an equal
  // value would return false and fail the loop.
  const Case cases[] = {
      {"i32 radius", std::int32_t{9}, s.smooth_radius_px.id},
      {"u32 average", std::uint32_t{6}, s.stabilizer.average_samples.id},
      {"bool", true, s.influence.use_front_facing.id},
      {"enum", FalloffShape::Sphere, s.falloff.shape.id},
      {"curve", ResponseCurve{0.1f, 0.2f, 0.3f, 0.4f, 0.0f, 1.0f}, s.dynamics.flow.id},
  };
  for (const Case& c : cases) EXPECT_TRUE(apply_property_change(smooth, change(c.value, c.id))) << c.name;
  EXPECT_EQ(s.smooth_radius_px.value, 9);
  EXPECT_EQ(s.stabilizer.average_samples.value, 6u);
  EXPECT_TRUE(s.influence.use_front_facing.value);
  EXPECT_EQ(s.falloff.shape.value, FalloffShape::Sphere);
  EXPECT_FALSE(apply_property_change(smooth, change(std::uint32_t{4}, s.smooth_radius_px.id)));
  EXPECT_FALSE(apply_property_change(smooth, change(std::int32_t{4}, s.stabilizer.average_samples.id)));
  EXPECT_FALSE(apply_property_change(smooth, change(std::uint8_t{3}, s.falloff.shape.id)));

  // A module on its own.
  BrushJitter jitter;
  EXPECT_TRUE(apply_property_change(jitter, change(0.5f, jitter.hue.id)));
  // The first call stored 0.5, so the repeat changes nothing.
  EXPECT_FALSE(apply_property_change(jitter, change(0.5f, jitter.hue.id)));
}

TEST(ToolOptions, AChangeForAnotherPresetOrTheSymmetryToolChangesNothing) {
  ToolState a = make_tool_state(ToolVariant::PaintBrush);
  ToolState b = make_tool_state(ToolVariant::PaintBrush);
  const UniqueId b_flow = b.get<ToolVariant::PaintBrush>().tip.custom_flow.id;
  // The value is a float and differs from the current 1.0, so only the foreign id can stop it: two
  // states of one variant have separate ids for the same setting.
  EXPECT_FALSE(apply_property_change(a, change(0.5f, b_flow)));
  EXPECT_EQ(a.get<ToolVariant::PaintBrush>().tip.custom_flow.value, 1.0f);

  ToolState symmetry = make_tool_state(ToolVariant::SymmetryOrigin);
  for (const UniqueId id : {b_flow, UniqueId::next()})
    EXPECT_FALSE(apply_property_change(symmetry, change(0.5f, id)));
}

}  // namespace
}  // namespace orvel
