#pragma once

// Every tool as one variant of ToolState: its settings and its runtime state. At rest a
// ToolState lives in a ToolPreset (shared, lock-guarded); a stroke runs on a private copy
// with fresh setting ids (begin_interaction_copy). Main thread, except the paint brush
// worker, which the brush's stroke owns.

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "base/borrow_cell.h"
#include "base/duration.h"
#include "base/rw_lock.h"
#include "base/channel.h"
#include "core/model/canvas.h"
#include "core/model/shared.h"
#include "core/state/asset_entry.h"
#include "core/state/canvas_record.h"
#include "core/state/document_history.h"
#include "core/state/tool/stroke_dab.h"
#include "core/state/tool/tool_settings.h"
#include "core/state/tool/triangle_set.h"

namespace orvel {

struct TextureResource;

// The tool the user picks, in the tool gallery's order.
enum class ToolKind : std::uint8_t {
  PaintBrush,
  Eraser,
  SmoothBrush,
  SmudgeBrush,
  Gradient,
  ShapeClip,
  PixelPencil,
  Sampler,
  Filter,
  Stamp,
  Decal,
  TriangleSelection,
  SymmetryOrigin,
  PartialVisibility,
  Fill,
};
inline constexpr std::size_t kToolKindCount = 15;

// Asset slot kinds.
enum class AssetSlotKind : std::uint8_t { PaintColor, BrushAlpha, StencilInfluence, TriplanarInfluence };

// Two, three or four optional asset references. A two-slot set holds the stencil and
// triplanar kinds, three adds the paint colour, four the brush alpha.
class AssetSlots {
 public:
  explicit AssetSlots(std::size_t count) : count_(count) {}

  std::size_t count() const { return count_; }
  bool holds(AssetSlotKind kind) const;
  // The reference of `kind`, none when empty or when this set has no such slot.
  const std::optional<AssetEntry>& slot(AssetSlotKind kind) const;
  // False, changing nothing, when this set has no slot of that kind.
  bool set_slot(AssetSlotKind kind, std::optional<AssetEntry> asset);
  // The set's kinds: stencil, triplanar, then paint colour and brush alpha as the set has them.
  std::span<const AssetSlotKind> slot_kinds() const;
  // Whether a filled slot holds an asset with the key of `asset`.
  bool references_asset(const AssetEntry& asset) const;
  void clear_slots();

 private:
  std::size_t count_;
  std::array<std::optional<AssetEntry>, 4> slots_{};  // by AssetSlotKind
};

template <class R>
const HistoryRecorder& recorder_header(const R& r) {
  if constexpr (requires { r.header; }) {
    return r.header;
  } else {
    return r;
  }
}

// A history record under construction that a tool has not handed over: dropping or
// replacing it removes its record folder.
template <class R>
class OpenRecorder {
 public:
  OpenRecorder() = default;
  OpenRecorder(OpenRecorder&&) noexcept = default;
  OpenRecorder& operator=(OpenRecorder&& o) noexcept {
    if (this != &o) {
      discard();
      value_ = std::move(o.value_);
    }
    return *this;
  }
  ~OpenRecorder() { discard(); }

  void open(R value) {
    discard();
    value_ = std::make_unique<R>(std::move(value));
  }
  R* get() { return value_.get(); }
  // Hands the record over: the slot is empty afterwards and nothing is removed.
  std::optional<R> take() {
    if (!value_) return std::nullopt;
    std::optional<R> out(std::move(*value_));
    value_.reset();
    return out;
  }
  void discard() {
    if (value_) remove_recorder_directory(recorder_header(*value_).id);
    value_.reset();
  }

 private:
  std::unique_ptr<R> value_;
};

using OpenCanvasRecorder = OpenRecorder<CanvasRecorder>;
using OpenSurfaceRecorder = OpenRecorder<HistoryRecorder>;

// One queued job of the paint brush worker: the work is the stroke's.
using PaintBrushJob = std::function<void()>;

struct PaintBrushStroke;

// The paint brush's worker thread with its unbounded job channel, and what the stroke keeps
// beside it: the open canvas record and the stroke's painting state. Jobs run strictly in the
// order sent. Destroying it queues the shutdown behind the jobs and joins the thread;
// failures go to standard error, never to the caller. Starting throws std::system_error when
// no thread can be made.
class PaintBrushWorker {
 public:
  PaintBrushWorker();
  ~PaintBrushWorker();
  PaintBrushWorker(const PaintBrushWorker&) = delete;
  PaintBrushWorker& operator=(const PaintBrushWorker&) = delete;

  // Queues a job; false when the worker has ended.
  bool send(PaintBrushJob job);
  // Whether the worker still takes jobs: false once a failing job ended it, or after shutdown.
  // A worker may end right after answering true; its sends then fail.
  bool running() const;
  // Ends the worker once the jobs queued before it are done and joins it; reports a job's
  // failure on standard error. Later calls do nothing.
  void shutdown();

  OpenCanvasRecorder recorder;
  std::shared_ptr<PaintBrushStroke> stroke;  // the paint brush's stroke state, when it has one

 private:
  using Message = std::optional<PaintBrushJob>;  // none: the shutdown message
  void run(Receiver<Message> jobs);

  std::optional<Sender<Message>> sender_;
  std::optional<std::string> failure_;  // what ended the worker early, for the join
  std::atomic<bool> ended_{false};       // set by the worker as it leaves its loop
  std::thread thread_;
};

// A paint brush preset's stroke thumbnail: one coverage byte per pixel, rows of `width`.
struct BrushPreview {
  std::vector<std::uint8_t> pixels;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // A new image waits to be shown. Atomic and mutable: the upload clears it under a read lock.
  mutable std::atomic<bool> changed{false};
  // The image's GPU texture, replaced by the upload under the same read lock; kept while the
  // preview is empty so that the last image still shows.
  mutable BorrowCell<std::shared_ptr<const TextureResource>> texture;

  bool present() const { return !pixels.empty() && width != 0 && height != 0; }
};

// Payloads. Settings first where the tools read them; runtime members start empty.
struct BrushSettings {
  std::unique_ptr<PaintBrushWorker> stroke;  // the running stroke; none at rest
  // Cleared by every option change, drawn again by the next editor refresh.
  std::unique_ptr<RwLock<BrushPreview>> preview = std::make_unique<RwLock<BrushPreview>>();
  PointerStabilizer stabilizer;
  TracingPattern tracing_pattern;
  BrushStrokeSampler stroke_sampler;
  WetPaint wet_paint;
  BrushFalloff falloff;
  BrushTip tip;
  SurfacePaintKernel kernel;
  BrushJitter jitter;
  SurfaceInfluenceProvider influence;
  AssetSlots slots{4};
  BrushInputDynamics dynamics;

  static constexpr auto settings() {
    using S = BrushSettings;
    return std::tuple{module(&S::stabilizer), module(&S::tracing_pattern), module(&S::stroke_sampler),
                      module(&S::wet_paint),  module(&S::falloff),         module(&S::tip),
                      module(&S::kernel),     module(&S::jitter),          module(&S::influence),
                      module(&S::dynamics)};
  }
};

struct SmudgeBrushTool {
  PointerStabilizer stabilizer;
  OpenCanvasRecorder history;
  BrushStrokeSampler stroke_sampler;
  BrushDab previous_dab;  // the stroke sampler's; none at rest
  BrushFalloff falloff;
  BrushTip tip;
  BrushJitter jitter;
  SurfaceInfluenceProvider influence;
  BrushInputDynamics dynamics;
  AssetSlots slots{4};

  static constexpr auto settings() {
    using S = SmudgeBrushTool;
    return std::tuple{module(&S::stabilizer), module(&S::stroke_sampler), module(&S::falloff), module(&S::tip),
                      module(&S::jitter),     module(&S::influence),      module(&S::dynamics)};
  }
};

struct SmoothBrushTool {
  PointerStabilizer stabilizer;
  OpenCanvasRecorder history;
  BrushStrokeSampler stroke_sampler;
  BrushDab previous_dab;  // the stroke sampler's; none at rest
  BrushFalloff falloff;
  BrushTip tip;
  SurfaceInfluenceProvider influence;
  BrushInputDynamics dynamics;
  TrackedValue<std::int32_t> smooth_radius_px{5};
  AssetSlots slots{4};

  static constexpr auto settings() {
    using S = SmoothBrushTool;
    return std::tuple{module(&S::stabilizer), module(&S::stroke_sampler), module(&S::falloff),
                      module(&S::tip),        module(&S::influence),      module(&S::dynamics),
                      setting("smooth_kernel.smooth_radius_px", &S::smooth_radius_px, 1, 32)};
  }
};

// Move samples of the preview tools are taken at most every interval and only after the
// pointer moved far enough.
struct InputThrottle {
  std::uint32_t interval_ms = 20;
  std::optional<model::Vec2f> last_sample;
  float min_distance_squared = 9.0f;
  Duration last_time{};  // monotonic reading of last_sample, when there is one
};

// One end of a gradient stroke.
struct GradientPoint {
  static constexpr std::int32_t kOffSurface = 0;
  static constexpr std::int32_t kOnSurface = 1;
  static constexpr std::int32_t kUnpicked = 2;

  std::int32_t tag = kUnpicked;
  model::Vec3f position{};  // meaningful on the surface only
  bool normal_present = false;
  model::Vec3f normal{};
  model::Vec2f screen{};  // panel pixels, stored for every pick
};

struct GradientTool {
  std::vector<model::CanvasStorage> preview_snapshot;
  GradientPoint start;
  GradientPoint end;
  InputThrottle throttle;
  TrackedValue<GradientShape> shape{GradientShape::Linear};
  TrackedValue<GradientSpace> space{GradientSpace::Scene};
  TrackedValue<std::int32_t> repeat_count{0};
  TrackedValue<float> hardness{0.0f};
  TrackedValue<RepeatPattern> repeat_pattern{RepeatPattern::Loop};
  SurfacePaintKernel kernel;
  SurfaceInfluenceProvider influence;
  AssetSlots slots{2};

  static constexpr auto settings() {
    using S = GradientTool;
    return std::tuple{setting("gradient_module.shape", &S::shape), setting("gradient_module.space", &S::space),
                      setting("factor_pattern_map.repeat_count", &S::repeat_count, 1, 16),
                      setting("factor_pattern_map.hardness", &S::hardness, 0, 1),
                      setting("factor_pattern_map.repeat_pattern", &S::repeat_pattern), module(&S::kernel),
                      module(&S::influence)};
  }
};

struct ShapeClipTool {
  ViewportShape shape;
  std::vector<model::CanvasStorage> preview_snapshot;
  std::vector<model::Vec2f> outline;
  InputThrottle throttle;
  SurfacePaintKernel kernel;
  SurfaceInfluenceProvider influence;
  AssetSlots slots{2};

  static constexpr auto settings() {
    using S = ShapeClipTool;
    return std::tuple{module(&S::shape), module(&S::kernel), module(&S::influence)};
  }
};

struct PixelPencilTool {
  OpenCanvasRecorder history;
  TrackedValue<PixelGrowShape> grow_shape{PixelGrowShape::Square};
  TrackedValue<std::int32_t> grow_pixels{0};
  std::optional<std::uint64_t> last_texel;  // the texel the previous call painted

  static constexpr auto settings() {
    using S = PixelPencilTool;
    return std::tuple{setting("pixel_pencil_tool.grow_shape", &S::grow_shape),
                      setting("pixel_pencil_tool.grow_pixels", &S::grow_pixels, 0, 16)};
  }
};

struct SamplerTool {
  TrackedValue<std::int32_t> average_radius{0};
  TrackedValue<SamplerSource> source{SamplerSource::ActiveLayer};
  std::uint32_t sampled = 0;
  model::Color last_color;
  // The paint colour current before the stroke's first sample.
  std::optional<model::Color> previous_color;

  static constexpr auto settings() {
    using S = SamplerTool;
    return std::tuple{setting("sampler_tool.average_radius", &S::average_radius, 0, 16),
                      setting("sampler_tool.source", &S::source)};
  }
};

struct FilterTool {
  std::vector<model::CanvasStorage> preview_snapshot;
  std::optional<float> start_x;
  std::optional<float> current_x;
  InputThrottle throttle;
  SurfaceInfluenceProvider influence;
  AssetSlots slots{2};
  TrackedValue<FilterMode> mode{FilterMode::Red};

  static constexpr auto settings() {
    using S = FilterTool;
    return std::tuple{module(&S::influence), setting("filter_tool.mode", &S::mode)};
  }
};

// Where a stamp stroke was pressed; fixed by the stroke's first pick.
struct StampAnchor {
  std::optional<model::Vec3f> position;
  std::optional<model::Vec2f> panel_position;
  std::optional<model::Vec3f> normal;
};

struct StampTool {
  std::vector<model::CanvasStorage> preview_snapshot;
  StampAnchor anchor;
  InputThrottle throttle;
  BrushFalloff falloff;
  SurfacePaintKernel kernel;
  SurfaceInfluenceProvider influence;
  AssetSlots slots{4};

  static constexpr auto settings() {
    using S = StampTool;
    return std::tuple{module(&S::falloff), module(&S::kernel), module(&S::influence)};
  }
};

struct DecalTool {
  std::vector<model::CanvasStorage> preview_snapshot;
  InputThrottle throttle;
  BrushFalloff falloff;
  SurfacePaintKernel kernel;
  SurfaceInfluenceProvider influence;
  AssetSlots slots{4};
  TrackedValue<OrientationMode> orientation_mode{OrientationMode::Fixed};
  // Rake state of the stroke: the pointer's world direction and where it was last measured.
  std::optional<model::Vec3f> rake_direction;
  std::optional<model::Vec2f> last_rake_position;

  static constexpr auto settings() {
    using S = DecalTool;
    return std::tuple{module(&S::falloff), module(&S::kernel), module(&S::influence),
                      setting("decal_anchor_sampler_provider.orientation_mode", &S::orientation_mode)};
  }
};

struct TriangleSelectionTool {
  ViewportShape shape;
  OpenSurfaceRecorder history;
  TrackedValue<MeshTopologyElement> element{MeshTopologyElement::UvIsland};
  TrackedValue<SelectionOperation> operation{SelectionOperation::Select};
  TriangleSet visited;
  bool picking = false;
  std::uint8_t effective_operation = 0;

  static constexpr auto settings() {
    using S = TriangleSelectionTool;
    return std::tuple{module(&S::shape), setting("mesh_topology.element", &S::element),
                      setting("selection_tool.operation", &S::operation)};
  }
};

class SymmetryGizmo;

struct SymmetryOriginTool {
  std::uint8_t drag_kind = 0;  // 0 none
  std::uint8_t dragged_axis = 0;
  std::optional<model::Vec3f> press_point;
  OpenSurfaceRecorder history;
  std::shared_ptr<SymmetryGizmo> gizmo;  // made at the first press, when a maker is set
  model::Mat4f frame_at_press = model::kIdentity4;
  model::Vec2f pointer_at_press{};

  static constexpr auto settings() { return std::tuple{}; }
};

struct PartialVisibilityTool {
  TrackedValue<MeshTopologyElement> element{MeshTopologyElement::UvIsland};

  static constexpr auto settings() {
    return std::tuple{setting("mesh_topology.element", &PartialVisibilityTool::element)};
  }
};

struct FillTool {
  OpenCanvasRecorder history;
  SurfacePaintKernel kernel;
  SurfaceInfluenceProvider influence;
  TrackedValue<MeshTopologyElement> element{MeshTopologyElement::UvIsland};
  AssetSlots slots{3};
  TriangleSet visited;

  static constexpr auto settings() {
    using S = FillTool;
    return std::tuple{module(&S::kernel), module(&S::influence), setting("mesh_topology.element", &S::element)};
  }
};

// The variant index of ToolState: not the kind order (see tool_kind).
enum class ToolVariant : std::uint8_t {
  PaintBrush,
  Eraser,
  SmoothBrush,
  Gradient,
  ShapeClip,
  PixelPencil,
  Sampler,
  Filter,
  Stamp,
  Decal,
  TriangleSelection,
  SymmetryOrigin,
  PartialVisibility,
  Fill,
  SmudgeBrush,
};

struct ToolState {
  using Variant = std::variant<BrushSettings, BrushSettings, SmoothBrushTool, GradientTool, ShapeClipTool,
                               PixelPencilTool, SamplerTool, FilterTool, StampTool, DecalTool,
                               TriangleSelectionTool, SymmetryOriginTool, PartialVisibilityTool, FillTool,
                               SmudgeBrushTool>;
  Variant value;

  ToolState() = default;
  template <std::size_t I, class... A>
  explicit ToolState(std::in_place_index_t<I> i, A&&... args) : value(i, std::forward<A>(args)...) {}

  ToolVariant variant() const { return static_cast<ToolVariant>(value.index()); }
  template <ToolVariant V>
  auto& get() {
    return std::get<static_cast<std::size_t>(V)>(value);
  }
  template <ToolVariant V>
  const auto& get() const {
    return std::get<static_cast<std::size_t>(V)>(value);
  }
  template <ToolVariant V>
  auto* get_if() {
    return std::get_if<static_cast<std::size_t>(V)>(&value);
  }
};

// A tool at rest of the given variant: every setting at its default with a fresh id.
ToolState make_tool_state(ToolVariant variant);

// The kind of each variant, by variant index.
inline constexpr std::array<ToolKind, 15> kToolKindOfVariant = {
    ToolKind::PaintBrush,     ToolKind::Eraser,    ToolKind::SmoothBrush,       ToolKind::Gradient,
    ToolKind::ShapeClip,      ToolKind::PixelPencil, ToolKind::Sampler,         ToolKind::Filter,
    ToolKind::Stamp,          ToolKind::Decal,     ToolKind::TriangleSelection, ToolKind::SymmetryOrigin,
    ToolKind::PartialVisibility, ToolKind::Fill,   ToolKind::SmudgeBrush};

// The two orders list the same tools: each kind has exactly one variant.
static_assert(std::variant_size_v<ToolState::Variant> == kToolKindOfVariant.size());
static_assert(kToolKindCount == kToolKindOfVariant.size());
static_assert([] {
  std::array<int, kToolKindCount> seen{};
  for (ToolKind kind : kToolKindOfVariant) ++seen[static_cast<std::size_t>(kind)];
  for (int n : seen)
    if (n != 1) return false;
  return true;
}());

ToolKind tool_kind(const ToolState& state);

// The tool's asset slots, or null for the tools without any.
const AssetSlots* asset_slots(const ToolState& state);
AssetSlots* asset_slots(ToolState& state);

// Whether the tool projects a stencil image now.
bool uses_stencil(const ToolState& state);

// The interaction copy: the same variant, every setting copied with a fresh id, asset
// references shared, every runtime part (recorders, worker, buffers, stroke-start lists) in
// its initial state. The shape tools keep their shape's points.
ToolState begin_interaction_copy(const ToolState& state);
BrushSettings begin_paint_brush_interaction(const BrushSettings& tool);
SmoothBrushTool begin_smooth_brush_interaction(const SmoothBrushTool& tool);
GradientTool begin_gradient_interaction(const GradientTool& tool);
ShapeClipTool begin_shape_clip_interaction(const ShapeClipTool& tool);
TriangleSelectionTool begin_triangle_selection_interaction(const TriangleSelectionTool& tool);
FillTool begin_fill_interaction(const FillTool& tool);
SmudgeBrushTool begin_smudge_brush_interaction(const SmudgeBrushTool& tool);

}  // namespace orvel
