#pragma once

// The tool settings: every setting is a TrackedValue addressed by the key
// "<module>.<member>" and by its id. The modules below are shared by several tools; each
// lists its settings once (`settings()`), and the walkers at the end use that list to copy
// settings with fresh ids, to collect keys and to find a setting by id.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "base/response_curve.h"
#include "core/model/enums.h"
#include "core/model/tracked_value.h"
#include "core/model/values.h"

namespace orvel {

struct ToolBlitView;
struct TriangleIsland;
namespace model {
struct MeshSurface;
}

using model::TrackedValue;

// Setting enumerations: one byte each, values in the order listed.
enum class FalloffShape : std::uint8_t { Constant, Smooth, SquareRoot, Sphere, Power, SharpPower };
enum class FalloffEffect : std::uint8_t { Gradient, Dithered };
enum class TipValueMode : std::uint8_t { Global, Custom };  // shared global value or the tip's own
enum class TracingPatternShape : std::uint8_t { Lines, Waves, Quads, Triangles, Circles };
enum class TracingPatternDirection : std::uint8_t { Horizontal, Vertical };
enum class PaintColorSource : std::uint8_t { ActiveColor, Image, Triplanar, Stencil };
enum class SurfaceOperation : std::uint8_t { Paint, Erase };
enum class GradientShape : std::uint8_t { Linear, Radial, Angular };
enum class GradientSpace : std::uint8_t { Viewport, Scene };
enum class RepeatPattern : std::uint8_t { Loop, PingPong };
enum class ViewportShapeKind : std::uint8_t { Lasso, Rectangle, Circle, Star, Polygon };
enum class PixelGrowShape : std::uint8_t { Square, Diamond };
enum class SamplerSource : std::uint8_t { ActiveLayer, Combined };
enum class FilterMode : std::uint8_t { Red, Green, Blue, Hue, Saturation, Value };
enum class OrientationMode : std::uint8_t { Fixed, Rake };
enum class SelectionOperation : std::uint8_t { Select, AddToSelection, Invert, Deselect };
enum class MeshTopologyElement : std::uint8_t { SingleTriangle, UvIsland, ConnectedComponent };

// The inspector slider's bounds of a numeric setting; its reset value is the default. The
// stored value is not clamped to them.
struct SettingRange {
  double min = 0.0;
  double max = 0.0;
};

// One setting of module M: its key, member and slider bounds (none for toggles, choices and
// curves). A setting without an inspector key has an empty key.
template <class M, class T>
struct SettingField {
  std::string_view key;
  TrackedValue<T> M::*member;
  std::optional<SettingRange> range;
};
// A module held inside M, walked in place.
template <class M, class Sub>
struct ModuleField {
  Sub M::*member;
};

template <class M, class T>
constexpr SettingField<M, T> setting(std::string_view key, TrackedValue<T> M::*member) {
  return {key, member, std::nullopt};
}
template <class M, class T>
constexpr SettingField<M, T> setting(std::string_view key, TrackedValue<T> M::*member, double min, double max) {
  return {key, member, SettingRange{min, max}};
}
template <class M, class Sub>
constexpr ModuleField<M, Sub> module(Sub M::*member) {
  return {member};
}

struct PointerStabilizer {
  TrackedValue<bool> enabled{false};
  TrackedValue<std::uint32_t> average_samples{0u};
  TrackedValue<float> rope_length{0.0f};
  // The running stroke's averaging ring and rope; empty and zero at rest and in every fresh copy.
  struct RingSample {
    model::Vec2f position{};
    float pressure = 0.0f;
  };
  std::vector<RingSample> ring;
  std::size_t ring_index = 0;
  model::Vec2f target{};
  model::Vec2f rope_point{};

  static constexpr auto settings() {
    return std::tuple{setting("pointer_stabilizer.enabled", &PointerStabilizer::enabled),
                      setting("pointer_stabilizer.average_samples", &PointerStabilizer::average_samples, 0, 20),
                      setting("pointer_stabilizer.rope_length", &PointerStabilizer::rope_length, 0, 100)};
  }
};

// A guide of the tracing pattern in panel pixels, parameterised by t.
struct PatternPath {
  enum class Kind : std::uint8_t { AxisLine = 0, Wave = 1, Line = 2, Ellipse = 3, None = 255 };
  Kind kind = Kind::None;
  model::Vec2f start{};   // AxisLine, Wave
  model::Vec2f size{};    // Wave: one period along, four amplitudes across
  bool vertical = false;  // AxisLine, Wave
  float offset = 0.0f;    // Line: the points p with normal . p = offset
  model::Vec2f normal{};  // Line, not unit length
  model::Vec2f centre{};  // Ellipse
  model::Vec2f radii{};   // Ellipse

  // The parameter of the path point nearest to (x, y).
  float project(float x, float y) const;
  model::Vec2f point_at(float t) const;
};

struct TracingPattern {
  TrackedValue<bool> enabled{false};
  TrackedValue<TracingPatternDirection> direction{TracingPatternDirection::Horizontal};
  TrackedValue<bool> stop_at_endpoints{false};
  TrackedValue<TracingPatternShape> shape{TracingPatternShape::Lines};
  TrackedValue<float> scale{120.0f};
  TrackedValue<float> aspect_ratio{0.5f};

  static constexpr auto settings() {
    return std::tuple{setting("tracing_pattern.enabled", &TracingPattern::enabled),
                      setting("tracing_pattern.direction", &TracingPattern::direction),
                      setting("tracing_pattern.stop_at_endpoints", &TracingPattern::stop_at_endpoints),
                      setting("tracing_pattern.shape", &TracingPattern::shape),
                      setting("tracing_pattern.scale", &TracingPattern::scale, 8, 512),
                      setting("tracing_pattern.aspect_ratio", &TracingPattern::aspect_ratio, 0, 1)};
  }

  // The running stroke's binding; cleared at rest and in every fresh copy.
  std::optional<float> last_emitted;
  std::optional<float> current;
  std::optional<std::pair<float, float>> range;
  std::optional<model::Vec3f> previous_dab_point;
  std::optional<PatternPath> path;
  bool stop_active = false;

  // The guide nearest to a panel point.
  PatternPath path_at(float x, float y) const;
  // The pointer position bound to the pattern, for the cursor; changes nothing.
  model::Vec2f constrain_point(bool fresh, float x, float y) const;
};

struct BrushStrokeSampler {
  TrackedValue<float> spacing_factor{0.2f};
  TrackedValue<std::uint32_t> max_samples_per_event{20u};

  static constexpr auto settings() {
    return std::tuple{setting("brush_stroke_sampler.spacing_factor", &BrushStrokeSampler::spacing_factor, 0.1, 4.0),
                      setting("brush_stroke_sampler.max_samples_per_event",
                              &BrushStrokeSampler::max_samples_per_event, 1, 100)};
  }
};

struct WetPaint {
  TrackedValue<float> mix{0.0f};
  TrackedValue<float> second_factor{0.5f};  // kept with its own id; not in the inspector
  TrackedValue<bool> enabled{false};

  static constexpr auto settings() {
    return std::tuple{setting("wet_paint.mix", &WetPaint::mix, 0, 1), setting("", &WetPaint::second_factor),
                      setting("wet_paint.enabled", &WetPaint::enabled)};
  }
};

struct BrushFalloff {
  TrackedValue<float> roundness{1.0f};
  TrackedValue<float> hardness{0.8f};
  TrackedValue<FalloffShape> shape{FalloffShape::Smooth};
  TrackedValue<FalloffEffect> effect{FalloffEffect::Gradient};

  static constexpr auto settings() {
    return std::tuple{setting("brush_falloff.roundness", &BrushFalloff::roundness, 0, 1),
                      setting("brush_falloff.hardness", &BrushFalloff::hardness, 0, 1),
                      setting("brush_falloff.shape", &BrushFalloff::shape),
                      setting("brush_falloff.effect", &BrushFalloff::effect)};
  }
};

struct BrushTip {
  TrackedValue<float> custom_radius{0.1f};
  TrackedValue<float> custom_flow{1.0f};
  TrackedValue<TipValueMode> radius_mode{TipValueMode::Global};
  TrackedValue<TipValueMode> flow_mode{TipValueMode::Global};

  static constexpr auto settings() {
    return std::tuple{setting("brush_tip.custom_radius", &BrushTip::custom_radius, 0.001, 10.0),
                      setting("brush_tip.custom_flow", &BrushTip::custom_flow, 0, 1),
                      setting("brush_tip.radius_mode", &BrushTip::radius_mode),
                      setting("brush_tip.flow_mode", &BrushTip::flow_mode)};
  }
};

struct SurfacePaintKernel {
  TrackedValue<float> triplanar_scale{1.0f};
  TrackedValue<float> triplanar_fade{0.5f};
  TrackedValue<model::BlendMode> blend_mode{model::BlendMode::Mix};
  TrackedValue<PaintColorSource> paint_color_source{PaintColorSource::ActiveColor};
  TrackedValue<SurfaceOperation> surface_operation{SurfaceOperation::Paint};

  static constexpr auto settings() {
    return std::tuple{setting("surface_paint_kernel.triplanar_scale", &SurfacePaintKernel::triplanar_scale, 0.01, 100),
                      setting("surface_paint_kernel.triplanar_fade", &SurfacePaintKernel::triplanar_fade, 0, 1),
                      setting("surface_paint_kernel.blend_mode", &SurfacePaintKernel::blend_mode),
                      setting("surface_paint_kernel.paint_color_source", &SurfacePaintKernel::paint_color_source),
                      setting("surface_paint_kernel.surface_operation", &SurfacePaintKernel::surface_operation)};
  }
};

struct BrushJitter {
  TrackedValue<float> size{0.5f};
  TrackedValue<float> rotation{0.0f};
  TrackedValue<float> hue{0.0f};
  TrackedValue<float> saturation{0.0f};
  TrackedValue<float> value{0.1f};
  TrackedValue<bool> enabled{false};

  static constexpr auto settings() {
    return std::tuple{setting("brush_jitter.size", &BrushJitter::size, 0, 1),
                      setting("brush_jitter.rotation", &BrushJitter::rotation, 0, 1),
                      setting("brush_jitter.hue", &BrushJitter::hue, 0, 1),
                      setting("brush_jitter.saturation", &BrushJitter::saturation, 0, 1),
                      setting("brush_jitter.value", &BrushJitter::value, 0, 1),
                      setting("brush_jitter.enabled", &BrushJitter::enabled)};
  }
};

// What lay under the pointer in one mirror copy's view when the stroke began.
struct InitialHit {
  std::uint32_t present = 0;  // 1 when a triangle was there
  std::uint32_t triangle = 0;  // source triangle index
};
struct InitialNormal {
  std::uint32_t present = 0;  // bit 0
  model::Vec3f normal{};      // unit length
};

// Which triangles a tool may change and how strongly; the stroke-start lists are filled at a
// stroke's press and are empty at rest and in every fresh copy.
struct SurfaceInfluenceProvider {
  TrackedValue<float> initial_normal_threshold{0.5f};
  TrackedValue<float> front_facing_threshold{0.0f};
  TrackedValue<float> triplanar_scale{1.0f};
  TrackedValue<float> triplanar_fade{0.5f};
  TrackedValue<bool> use_selection{true};
  TrackedValue<bool> use_initial_polygon{false};
  TrackedValue<bool> use_initial_island{false};
  TrackedValue<bool> use_initial_component{false};  // compares the connected component; not in the inspector
  TrackedValue<bool> use_initial_coplanar{false};
  TrackedValue<bool> use_initial_normal{false};
  TrackedValue<bool> use_front_facing{false};
  TrackedValue<bool> use_triplanar{true};
  TrackedValue<bool> use_stencil{true};
  // One entry per mirror copy of the stroke, absent where its view showed no surface.
  std::vector<InitialHit> initial_triangles;
  std::vector<InitialNormal> initial_normals;

  static constexpr auto settings() {
    using P = SurfaceInfluenceProvider;
    return std::tuple{setting("surface_influence_provider.initial_normal_threshold", &P::initial_normal_threshold, 0, 1),
                      setting("surface_influence_provider.front_facing_threshold", &P::front_facing_threshold, 0, 1),
                      setting("surface_influence_provider.triplanar_scale", &P::triplanar_scale, 0.01, 100),
                      setting("surface_influence_provider.triplanar_fade", &P::triplanar_fade, 0, 1),
                      setting("surface_influence_provider.use_selection", &P::use_selection),
                      setting("surface_influence_provider.use_initial_polygon", &P::use_initial_polygon),
                      setting("surface_influence_provider.use_initial_island", &P::use_initial_island),
                      setting("", &P::use_initial_component),
                      setting("surface_influence_provider.use_initial_coplanar", &P::use_initial_coplanar),
                      setting("surface_influence_provider.use_initial_normal", &P::use_initial_normal),
                      setting("surface_influence_provider.use_front_facing", &P::use_front_facing),
                      setting("surface_influence_provider.use_triplanar", &P::use_triplanar),
                      setting("surface_influence_provider.use_stencil", &P::use_stencil)};
  }

  // The settings with fresh ids; the stroke-start lists empty.
  SurfaceInfluenceProvider begin_copy() const;

  // Whether a tool may change source triangle `triangle`: every enabled restriction holds.
  // `topology` gives each source triangle's UV island and connected component;
  // `view_directions` one direction per mirror copy.
  bool accepts_triangle(std::span<const model::Vec3f> view_directions, const model::MeshSurface& surface,
                        std::span<const TriangleIsland> topology, std::uint32_t triangle) const;
  // Records, per view, the triangle and the interpolated normal under panel pixel (x, y)
  // at stroke begin.
  void set_initial_from_pick(std::span<const ToolBlitView> views, const model::MeshSurface& surface, float x,
                             float y);
};

// Pen-pressure responses of the radius and the flow.
struct BrushInputDynamics {
  TrackedValue<ResponseCurve> radius{ResponseCurve{0.33f, 0.665f, 0.66f, 0.83f, 0.5f, 1.0f}};
  TrackedValue<ResponseCurve> flow{ResponseCurve{0.33f, 0.33f, 0.66f, 0.66f, 0.0f, 1.0f}};

  static constexpr auto settings() {
    return std::tuple{setting("brush_input_dynamics.radius", &BrushInputDynamics::radius),
                      setting("brush_input_dynamics.flow", &BrushInputDynamics::flow)};
  }
};

// The outline settings and the running stroke's points of the shape tools.
struct ViewportShape {
  std::vector<model::Vec2f> lasso_points;
  std::optional<model::Vec2f> start;
  std::optional<model::Vec2f> end;
  TrackedValue<ViewportShapeKind> shape{ViewportShapeKind::Lasso};
  TrackedValue<std::int32_t> point_count{5};
  TrackedValue<float> star_inner_radius{0.5f};

  // The closed polygon drawn so far, in order around the shape; empty while there is no shape
  // yet (see viewport_shape.h).
  std::vector<model::Vec2f> outline() const;

  static constexpr auto settings() {
    return std::tuple{setting("viewport_shape.shape", &ViewportShape::shape),
                      setting("viewport_shape.point_count", &ViewportShape::point_count, 3, 32),
                      setting("viewport_shape.star_inner_radius", &ViewportShape::star_inner_radius, 0.1, 0.9)};
  }
};

// What the inspector knows of one setting besides its value and id.
struct SettingInfo {
  std::string_view key;
  std::optional<SettingRange> range;
};

// Calls f(info, setting) for every setting of `m`, modules included, in declaration order.
template <class M, class F>
void for_each_setting(M& m, F&& f) {
  std::apply(
      [&](const auto&... fields) {
        (
            [&](const auto& field) {
              if constexpr (requires { field.key; }) {
                f(SettingInfo{field.key, field.range}, m.*(field.member));
              } else {
                for_each_setting(m.*(field.member), f);
              }
            }(fields),
            ...);
      },
      std::remove_const_t<M>::settings());
}

// Copies every setting value of `from` into `to` and gives each a fresh id.
template <class M>
void copy_settings_fresh(const M& from, M& to) {
  std::apply(
      [&](const auto&... fields) {
        (
            [&](const auto& field) {
              if constexpr (requires { field.key; }) {
                auto& dst = to.*(field.member);
                dst.value = (from.*(field.member)).value;
                dst.id = UniqueId::next();
              } else {
                copy_settings_fresh(from.*(field.member), to.*(field.member));
              }
            }(fields),
            ...);
      },
      M::settings());
}

}  // namespace orvel
