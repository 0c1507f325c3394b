/*
 * Checks the built-in tool presets and the settings inside the tools: order, names, defaults, ids
 * and keys. Most tests name the presets by their keys, which keeps them independent of the
 * language, and reach a preset by its position; the first test fixes that order for the others.
 * Tests of translated names set the locale themselves, because it is shared state that outlives a
 * test. Ids, keys and ranges are gathered through for_each_setting, which visits a tool's settings
 * with a description of each.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <type_traits>
#include <string>

#include "application/translation.h"
#include "core/state/tool/builtin_presets.h"

namespace orvel {
namespace {

std::string key_as_name(std::string_view key) { return std::string(key); }

std::vector<SharedToolPreset> presets_named_by_key() { return builtin_brush_presets(&key_as_name); }

// The reference is used after the temporary from read() is gone, so callers must keep their list
// of presets alive meanwhile.
const ToolState& tool_of(const SharedToolPreset& p) { return (*p->read())->tool; }

// Position matters as much as content, since other tests index this list: 3 is hard, 7 blend, 9
// and 10 the erasers, 23 select. Inserting a row shifts all later ones.
TEST(BuiltinPresets, TableOrderNamesAndVariants) {
  const std::pair<const char*, ToolVariant> rows[] = {
      {"preset.lineart", ToolVariant::PaintBrush},       {"preset.pencil", ToolVariant::PaintBrush},
      {"preset.soft", ToolVariant::PaintBrush},          {"preset.hard", ToolVariant::PaintBrush},
      {"preset.square", ToolVariant::PaintBrush},        {"preset.airbrush", ToolVariant::PaintBrush},
      {"preset.wet", ToolVariant::PaintBrush},           {"preset.blend", ToolVariant::PaintBrush},
      {"preset.noise_blend", ToolVariant::PaintBrush},   {"preset.soft_eraser", ToolVariant::Eraser},
      {"preset.hard_eraser", ToolVariant::Eraser},       {"preset.blur", ToolVariant::SmoothBrush},
      {"preset.smudge", ToolVariant::SmudgeBrush},       {"preset.gradient", ToolVariant::Gradient},
      {"preset.clip", ToolVariant::ShapeClip},           {"preset.pixel", ToolVariant::PixelPencil},
      {"preset.sample", ToolVariant::Sampler},           {"preset.fill", ToolVariant::Fill},
      {"preset.filter", ToolVariant::Filter},            {"preset.stamp", ToolVariant::Stamp},
      {"preset.decal", ToolVariant::Decal},              {"preset.symmetry", ToolVariant::SymmetryOrigin},
      {"preset.visibility", ToolVariant::PartialVisibility}, {"preset.select", ToolVariant::TriangleSelection},
  };
  const auto presets = presets_named_by_key();
  // The loop indexes rows by the number of presets, so a different count has to stop the test
  // here.
  ASSERT_EQ(presets.size(), 24u);
  for (std::size_t i = 0; i < presets.size(); ++i) {
    const auto guard = presets[i]->try_read();
    ASSERT_TRUE(guard);
    EXPECT_EQ((*guard)->name, rows[i].first);
    EXPECT_EQ((*guard)->tool.variant(), rows[i].second) << rows[i].first;
  }
}

// Counts the settings and collects their ids in a set, which drops duplicates. Equal totals
// therefore mean that no id occurs twice, across all presets and not just within one.
TEST(BuiltinPresets, NoTwoSettingsShareAnIdEvenWithEqualValues) {
  const auto presets = presets_named_by_key();
  std::set<std::uint64_t> ids;
  std::size_t settings = 0;
  for (const SharedToolPreset& p : presets) {
    std::visit(
        [&](const auto& tool) {
          for_each_setting(tool, [&](const SettingInfo&, const auto& v) {
            ids.insert(v.id.value);
            ++settings;
          });
        },
        tool_of(p).value);
  }
  EXPECT_EQ(ids.size(), settings);

  // "hard" and "square" differ only in roundness.
  const BrushSettings& hard = tool_of(presets[3]).get<ToolVariant::PaintBrush>();
  const BrushSettings& square = tool_of(presets[4]).get<ToolVariant::PaintBrush>();
  EXPECT_EQ(hard.falloff.hardness, square.falloff.hardness);
  // Equal here, yet with different ids on the next line: comparing two settings goes by the value
  // and leaves the id out.
  EXPECT_EQ(hard.dynamics.flow, square.dynamics.flow);
  EXPECT_NE(hard.dynamics.flow.id, square.dynamics.flow.id);
  EXPECT_EQ(square.falloff.roundness.value, 0.2f);
}

TEST(BuiltinPresets, NamesComeFromTheCatalogueOrAreTheKey) {
  // Hands one key back unresolved, as if the catalogue had no text for it. That preset, at index
  // 8, must then carry the key as its name.
  const auto missing = builtin_brush_presets([](std::string_view key) {
    return key == "preset.noise_blend" ? std::string(key) : core_text_or_key(key);
  });
  EXPECT_EQ((*missing[8]->read())->name, "preset.noise_blend");

  set_current_locale("en");
  const auto english = builtin_brush_presets();
  EXPECT_EQ((*english[0]->read())->name, "Lineart");
  EXPECT_EQ((*english[10]->read())->name, "Hard Eraser");
}

// Presets are made once, at start: a built-in name follows a later change of language,
// while a name a user typed stays as typed.
TEST(BuiltinPresets, ShownNamesFollowTheLanguageButTypedNamesStay) {
  set_current_locale("en");
  const auto presets = builtin_brush_presets();
  // Has the same text as the English built-in name, so shown_preset_name needs more than the name
  // to tell the two apart.
  const ToolPreset typed{ToolState{}, "Lineart", {}};
  const struct {
    const char* locale;
    const char* lineart;
  } steps[] = {{"ja", "線画"}, {"zh", "线稿"}, {"en", "Lineart"}};
  for (const auto& step : steps) {
    // The presets are not rebuilt after the change, so the text has to be looked up when the name
    // is shown.
    set_current_locale(step.locale);
    EXPECT_EQ(shown_preset_name(**presets[0]->read()), step.lineart) << step.locale;
    EXPECT_EQ(shown_preset_name(typed), "Lineart") << step.locale;
  }
}

// Lineart's radius follows pressure through 0, 0.5 and 1, while blend's flow must be 0.5 at each
// pressure tried; uneven points such as 0.1 and 0.77 would reveal a bend between the ends.
TEST(BuiltinPresets, PressureCurves) {
  const auto presets = presets_named_by_key();
  const ResponseCurve& lineart = tool_of(presets[0]).get<ToolVariant::PaintBrush>().dynamics.radius.value;
  EXPECT_EQ(lineart(0.0f), 0.0f);
  EXPECT_NEAR(lineart(0.5f), 0.5f, 1e-6f);
  EXPECT_NEAR(lineart(1.0f), 1.0f, 1e-6f);

  const ResponseCurve& blend = tool_of(presets[7]).get<ToolVariant::PaintBrush>().dynamics.flow.value;
  for (float t : {0.0f, 0.1f, 0.25f, 0.5f, 0.77f, 1.0f}) EXPECT_NEAR(blend(t), 0.5f, 1e-6f) << t;

  // The brush default radius response: 0.5 at no pressure, 1 at full.
  const BrushSettings defaults = default_brush_settings();
  EXPECT_EQ(defaults.dynamics.radius.value(0.0f), 0.5f);
  EXPECT_NEAR(defaults.dynamics.radius.value(1.0f), 1.0f, 1e-6f);
}

// Index 9 is the soft eraser with hardness 0, index 10 the hard one with the brush default of 0.8.
// Both hold BrushSettings like a paint brush, so the variant and the Erase operation are what make
// them erasers.
TEST(BuiltinPresets, ErasersDifferFromTheBrushDefaultsOnlyAsListed) {
  const auto presets = presets_named_by_key();
  const BrushSettings defaults = default_brush_settings();
  for (std::size_t i : {9u, 10u}) {
    const ToolState& state = tool_of(presets[i]);
    EXPECT_EQ(tool_kind(state), ToolKind::Eraser);
    const BrushSettings& eraser = state.get<ToolVariant::Eraser>();
    EXPECT_EQ(eraser.kernel.surface_operation.value, SurfaceOperation::Erase);
    EXPECT_EQ(eraser.falloff.hardness.value, i == 9 ? 0.0f : 0.8f);
    EXPECT_EQ(eraser.dynamics.flow, defaults.dynamics.flow);
    EXPECT_EQ(eraser.wet_paint.enabled, defaults.wet_paint.enabled);
  }
}

TEST(BuiltinPresets, OtherToolsStartAtTheirDefaults) {
  const auto presets = presets_named_by_key();
  const SmoothBrushTool& blur = tool_of(presets[11]).get<ToolVariant::SmoothBrush>();
  EXPECT_EQ(blur.falloff.hardness.value, 0.0f);
  EXPECT_EQ(blur.smooth_radius_px.value, 5);
  EXPECT_EQ(tool_of(presets[19]).get<ToolVariant::Stamp>().falloff.hardness.value, 1.0f);
  EXPECT_EQ(tool_of(presets[17]).get<ToolVariant::Fill>().element.value, MeshTopologyElement::UvIsland);
  const TriangleSelectionTool& select = tool_of(presets[23]).get<ToolVariant::TriangleSelection>();
  EXPECT_EQ(select.operation.value, SelectionOperation::Select);
  EXPECT_EQ(select.shape.shape.value, ViewportShapeKind::Lasso);
  EXPECT_EQ(select.shape.point_count.value, 5);
  const GradientTool& gradient = tool_of(presets[13]).get<ToolVariant::Gradient>();
  EXPECT_EQ(gradient.space.value, GradientSpace::Scene);
  EXPECT_EQ(gradient.repeat_count.value, 0);
}

TEST(ToolSettings, KeysRangesAndIntegerTypes) {
  // The brush's settings in order, with their defaults and slider bounds where they have them.
  std::vector<std::string> keys;
  std::map<std::string, SettingRange> ranges;
  const BrushSettings brush = default_brush_settings();
  for_each_setting(brush, [&](const SettingInfo& info, const auto&) {
    keys.emplace_back(info.key);
    // Settings without bounds stay out of the map. Below, operator[] would insert a default entry
    // for a missing key, whereas count() asks without inserting.
    if (info.range) ranges[std::string(info.key)] = *info.range;
  });
  ASSERT_EQ(keys.size(), 48u);
  EXPECT_EQ(keys.front(), "pointer_stabilizer.enabled");
  EXPECT_EQ(keys.back(), "brush_input_dynamics.flow");
  EXPECT_EQ(std::count(keys.begin(), keys.end(), ""), 2);  // the unlisted wet-paint factor and island flag
  EXPECT_EQ(ranges["brush_tip.custom_radius"].min, 0.001);
  EXPECT_EQ(ranges["brush_tip.custom_radius"].max, 10.0);
  EXPECT_EQ(ranges["tracing_pattern.scale"].max, 512.0);
  EXPECT_FALSE(ranges.count("brush_falloff.shape"));
  EXPECT_EQ(brush.falloff.hardness.value, 0.8f);
  EXPECT_EQ(brush.stroke_sampler.max_samples_per_event.value, 20u);
  EXPECT_EQ(brush.influence.use_stencil.value, true);
  // 0.5 + 0.5 x 0.33 = 0.665 and 0.5 + 0.5 x 0.66 = 0.83, so the inner points lie on the straight
  // line from 0.5 to 1.
  EXPECT_EQ(brush.dynamics.radius.value, (ResponseCurve{0.33f, 0.665f, 0.66f, 0.83f, 0.5f, 1.0f}));

  // Two integer groups of two types.
  static_assert(std::is_same_v<decltype(PointerStabilizer::average_samples)::value_type, std::uint32_t>);
  static_assert(std::is_same_v<decltype(BrushStrokeSampler::max_samples_per_event)::value_type, std::uint32_t>);
  static_assert(std::is_same_v<decltype(SmoothBrushTool::smooth_radius_px)::value_type, std::int32_t>);
  static_assert(std::is_same_v<decltype(ViewportShape::point_count)::value_type, std::int32_t>);
  static_assert(std::is_same_v<decltype(GradientTool::repeat_count)::value_type, std::int32_t>);
  static_assert(std::is_same_v<decltype(PixelPencilTool::grow_pixels)::value_type, std::int32_t>);
  static_assert(std::is_same_v<decltype(SamplerTool::average_radius)::value_type, std::int32_t>);

  // Every key names its module and member, once per tool.
  for (std::size_t v = 0; v < 15; ++v) {
    // Numbers 0 to 14 stand for the fifteen variants in the preset table. The bound has to grow
    // with the enum, or a new tool goes unchecked here.
    const ToolState state = make_tool_state(static_cast<ToolVariant>(v));
    // Made anew for each tool, because paint brush and eraser share a settings type and so the
    // same keys.
    std::set<std::string> seen;
    std::visit(
        [&](const auto& tool) {
          for_each_setting(tool, [&](const SettingInfo& info, const auto&) {
            if (info.key.empty()) return;
            const std::string key(info.key);
            EXPECT_EQ(std::count(key.begin(), key.end(), '.'), 1) << key;
            EXPECT_TRUE(seen.insert(key).second) << key;
          });
        },
        state.value);
  }
}

}  // namespace
}  // namespace orvel
