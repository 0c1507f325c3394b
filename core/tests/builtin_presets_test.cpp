#include <gtest/gtest.h>

#include <set>
#include <string>

#include "application/translation.h"
#include "core/state/tool/builtin_presets.h"

namespace orvel {
namespace {

std::string key_as_name(std::string_view key) { return std::string(key); }

std::vector<SharedToolPreset> presets_named_by_key() { return builtin_brush_presets(&key_as_name); }

const ToolState& tool_of(const SharedToolPreset& p) { return (*p->read())->tool; }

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
  ASSERT_EQ(presets.size(), 24u);
  for (std::size_t i = 0; i < presets.size(); ++i) {
    const auto guard = presets[i]->try_read();
    ASSERT_TRUE(guard);
    EXPECT_EQ((*guard)->name, rows[i].first);
    EXPECT_EQ((*guard)->tool.variant(), rows[i].second) << rows[i].first;
  }
}

TEST(BuiltinPresets, NoTwoSettingsShareAnIdEvenWithEqualValues) {
  const auto presets = presets_named_by_key();
  std::set<std::uint64_t> ids;
  std::size_t settings = 0;
  for (const SharedToolPreset& p : presets) {
    std::visit(
        [&](const auto& tool) {
          for_each_setting(tool, [&](std::string_view, const auto& v) {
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
  EXPECT_EQ(hard.dynamics.flow, square.dynamics.flow);
  EXPECT_NE(hard.dynamics.flow.id, square.dynamics.flow.id);
  EXPECT_EQ(square.falloff.roundness.value, 0.2f);
}

TEST(BuiltinPresets, NamesComeFromTheCatalogueOrAreTheKey) {
  const auto missing = builtin_brush_presets([](std::string_view key) {
    return key == "preset.noise_blend" ? std::string(key) : core_text_or_key(key);
  });
  EXPECT_EQ((*missing[8]->read())->name, "preset.noise_blend");

  set_current_locale("en");
  const auto english = builtin_brush_presets();
  EXPECT_EQ((*english[0]->read())->name, "Lineart");
  EXPECT_EQ((*english[10]->read())->name, "Hard Eraser");
}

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
  EXPECT_EQ(blur.smooth_radius_px.value, 5u);
  EXPECT_EQ(tool_of(presets[19]).get<ToolVariant::Stamp>().falloff.hardness.value, 1.0f);
  EXPECT_EQ(tool_of(presets[17]).get<ToolVariant::Fill>().element.value, MeshTopologyElement::UvIsland);
  const TriangleSelectionTool& select = tool_of(presets[23]).get<ToolVariant::TriangleSelection>();
  EXPECT_EQ(select.operation.value, SelectionOperation::Select);
  EXPECT_EQ(select.shape.shape.value, ViewportShapeKind::Lasso);
  EXPECT_EQ(select.shape.point_count.value, 5u);
  const GradientTool& gradient = tool_of(presets[13]).get<ToolVariant::Gradient>();
  EXPECT_EQ(gradient.space.value, GradientSpace::Scene);
  EXPECT_EQ(gradient.repeat_count.value, 0u);
}

}  // namespace
}  // namespace orvel
