/*
 * Builds the list of built-in tool presets from the table kRows, where a row gives a name key, a
 * tool variant and an optional function that changes the defaults. Paint brush and eraser rows
 * start from default_brush_settings, the others from make_tool_state, and the row's function runs
 * on that start. Names are looked up while the list is built. Presets named from the catalogue
 * also keep their key, which shown_preset_name looks up again each time it is asked.
 */
#include "core/state/tool/builtin_presets.h"

#include <functional>

#include "application/translation.h"

namespace orvel {

namespace {

// Handles at (1/3, 1/3) and (2/3, 2/3) lie evenly spaced on the straight line from (0, 0) to (1,
// 1).
constexpr float kThird = 1.0f / 3.0f;
constexpr float kTwoThirds = 2.0f / 3.0f;

// "points" replace the inner handles; start and end keep theirs unless given.
void set_points(ResponseCurve& c, float x1, float y1, float x2, float y2) {
  c.x1 = x1;
  c.y1 = y1;
  c.x2 = x2;
  c.y2 = y2;
}

// Only the inner handles change here; the flow's start and end stay as the settings had them.
void linear_flow(BrushSettings& b) { set_points(b.dynamics.flow.value, kThird, kThird, kTwoThirds, kTwoThirds); }

// Radius follows the straight line from 0 to 1, so its ends are set as well as its handles. Flow
// is replaced whole by a curve that stays at 1.
void lineart_curves(BrushSettings& b) {
  ResponseCurve& radius = b.dynamics.radius.value;
  set_points(radius, kThird, kThird, kTwoThirds, kTwoThirds);
  radius.start = 0.0f;
  radius.end = 1.0f;
  b.dynamics.flow.value = ResponseCurve{0.33f, 1.0f, 0.66f, 1.0f, 1.0f, 1.0f};
}

// Handles and ends are all at height 1, so the radius curve is flat.
void soft_radius(BrushSettings& b) { b.dynamics.radius.value = ResponseCurve{0.33f, 1.0f, 0.66f, 1.0f, 1.0f, 1.0f}; }

// For the tools that carry a falloff of their own outside BrushSettings; the rows differ only in
// the hardness they pass.
void round_gradient_falloff(BrushFalloff& f, float hardness) {
  f.roundness.value = 1.0f;
  f.hardness.value = hardness;
  f.shape.value = FalloffShape::Smooth;
  f.effect.value = FalloffEffect::Gradient;
}

// The variant decides which function is used: brush for PaintBrush and Eraser, other for the rest.
// A function put in the wrong slot is ignored without an error, and null keeps the defaults.
struct Row {
  std::string_view key;
  ToolVariant variant;
  void (*brush)(BrushSettings&) = nullptr;  // brush rows: the changes from the defaults
  void (*other)(ToolState&) = nullptr;      // other rows: the changes from the tool's defaults
};

// The enumerator's value serves as the index of ToolState's alternative, so the order of
// ToolVariant and that of the alternatives must agree.
constexpr std::size_t at(ToolVariant v) { return static_cast<std::size_t>(v); }

// The presets come out in the order of these rows.
const Row kRows[] = {
    {"preset.lineart", ToolVariant::PaintBrush,
     [](BrushSettings& b) {
       b.stabilizer.enabled.value = true;
       b.stabilizer.average_samples.value = 4;
       lineart_curves(b);
     }},
    {"preset.pencil", ToolVariant::PaintBrush,
     [](BrushSettings& b) {
       b.stabilizer.enabled.value = true;
       b.stabilizer.average_samples.value = 2;
       b.falloff.shape.value = FalloffShape::Power;
       b.falloff.effect.value = FalloffEffect::Dithered;
       lineart_curves(b);
     }},
    {"preset.soft", ToolVariant::PaintBrush,
     [](BrushSettings& b) {
       b.falloff.hardness.value = 0.0f;
       soft_radius(b);
       linear_flow(b);
     }},
    {"preset.hard", ToolVariant::PaintBrush, [](BrushSettings& b) { linear_flow(b); }},
    {"preset.square", ToolVariant::PaintBrush,
     [](BrushSettings& b) {
       b.falloff.roundness.value = 0.2f;
       linear_flow(b);
     }},
    {"preset.airbrush", ToolVariant::PaintBrush,
     [](BrushSettings& b) {
       b.falloff.hardness.value = 0.0f;
       b.falloff.shape.value = FalloffShape::SharpPower;
       b.falloff.effect.value = FalloffEffect::Dithered;
       soft_radius(b);
       linear_flow(b);
     }},
    {"preset.wet", ToolVariant::PaintBrush,
     [](BrushSettings& b) {
       b.wet_paint.enabled.value = true;
       b.wet_paint.mix.value = 0.7f;
       linear_flow(b);
     }},
    {"preset.blend", ToolVariant::PaintBrush,
     [](BrushSettings& b) {
       b.wet_paint.enabled.value = true;
       b.wet_paint.mix.value = 1.0f;
       // Every height is 0.5, which makes the flow constant at one half.
       b.dynamics.flow.value = ResponseCurve{0.33f, 0.5f, 0.66f, 0.5f, 0.5f, 0.5f};
     }},
    {"preset.noise_blend", ToolVariant::PaintBrush,
     [](BrushSettings& b) {
       b.wet_paint.enabled.value = true;
       b.wet_paint.mix.value = 1.0f;
       b.falloff.hardness.value = 0.25f;
       b.falloff.shape.value = FalloffShape::SharpPower;
       b.falloff.effect.value = FalloffEffect::Dithered;
       // Flow rises in a straight line from 0.3 to 0.8; the handles sit on it: 0.3 + 0.33 x 0.5 =
       // 0.465 and 0.3 + 0.66 x 0.5 = 0.63.
       b.dynamics.flow.value = ResponseCurve{0.33f, 0.465f, 0.66f, 0.63f, 0.3f, 0.8f};
     }},
    {"preset.soft_eraser", ToolVariant::Eraser,
     [](BrushSettings& b) {
       b.falloff.hardness.value = 0.0f;
       // dab_setup and paint_canvas_texel test surface_operation to tell erasing from painting,
       // not the tool variant, so both eraser rows set it.
       b.kernel.surface_operation.value = SurfaceOperation::Erase;
     }},
    {"preset.hard_eraser", ToolVariant::Eraser,
     [](BrushSettings& b) { b.kernel.surface_operation.value = SurfaceOperation::Erase; }},
    {"preset.blur", ToolVariant::SmoothBrush, nullptr,
     [](ToolState& s) {
       // The state must already hold this alternative; the builder sees to that by calling
       // make_tool_state with the row's variant first.
       auto& t = s.get<ToolVariant::SmoothBrush>();
       round_gradient_falloff(t.falloff, 0.0f);
       t.smooth_radius_px.value = 5;
     }},
    {"preset.smudge", ToolVariant::SmudgeBrush, nullptr,
     [](ToolState& s) { round_gradient_falloff(s.get<ToolVariant::SmudgeBrush>().falloff, 0.0f); }},
    {"preset.gradient", ToolVariant::Gradient},
    {"preset.clip", ToolVariant::ShapeClip},
    {"preset.pixel", ToolVariant::PixelPencil},
    {"preset.sample", ToolVariant::Sampler},
    {"preset.fill", ToolVariant::Fill},
    {"preset.filter", ToolVariant::Filter},
    {"preset.stamp", ToolVariant::Stamp, nullptr,
     [](ToolState& s) { round_gradient_falloff(s.get<ToolVariant::Stamp>().falloff, 1.0f); }},
    {"preset.decal", ToolVariant::Decal, nullptr,
     [](ToolState& s) {
       auto& t = s.get<ToolVariant::Decal>();
       round_gradient_falloff(t.falloff, 1.0f);
       t.orientation_mode.value = OrientationMode::Fixed;
     }},
    {"preset.symmetry", ToolVariant::SymmetryOrigin},
    {"preset.visibility", ToolVariant::PartialVisibility},
    {"preset.select", ToolVariant::TriangleSelection},
};

std::string catalogue_name(std::string_view key) { return core_text_or_key(key); }

}  // namespace

BrushSettings default_brush_settings() { return BrushSettings{}; }

// Passes catalogue_name itself, because the other overload recognises the catalogue by that
// address. A wrapper around it would give presets without a key, whose names no longer follow the
// language.
std::vector<SharedToolPreset> builtin_brush_presets() { return builtin_brush_presets(&catalogue_name); }

std::vector<SharedToolPreset> builtin_brush_presets(PresetNameLookup translate) {
  std::vector<SharedToolPreset> presets;
  presets.reserve(std::size(kRows));
  // A name from the catalogue keeps its key, to follow the language; another lookup's stays as given.
  const bool from_catalogue = translate == &catalogue_name;
  for (const Row& row : kRows) {
    std::string name = translate(row.key);
    ToolState tool;
    if (row.variant == ToolVariant::PaintBrush || row.variant == ToolVariant::Eraser) {
      BrushSettings brush = default_brush_settings();
      if (row.brush) row.brush(brush);
      // std::in_place_index needs a constant, so row.variant cannot be passed on and each of the
      // two variants is spelled out. Only the chosen branch runs, so brush is moved from once.
      tool = row.variant == ToolVariant::PaintBrush
                 ? ToolState(std::in_place_index<at(ToolVariant::PaintBrush)>, std::move(brush))
                 : ToolState(std::in_place_index<at(ToolVariant::Eraser)>, std::move(brush));
    } else {
      tool = make_tool_state(row.variant);
      if (row.other) row.other(tool);
    }
    std::string key = from_catalogue ? std::string(row.key) : std::string();
    // Each call makes new presets with their own locks, so a change to one list does not show in
    // another.
    presets.push_back(std::make_shared<RwLock<ToolPreset>>(
        ToolPreset{std::move(tool), model::SharedString(std::move(name)), std::move(key)}));
  }
  return presets;
}

std::string shown_preset_name(const ToolPreset& preset) {
  // The key wins over the stored name: while name_key is set, a changed name is not shown. An
  // empty key means the name is fixed text.
  if (preset.name_key.empty()) return std::string(preset.name.view());
  return catalogue_name(preset.name_key);
}

}  // namespace orvel
