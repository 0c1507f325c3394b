/*
 * Holds the parts of a tool's state that are not brush arithmetic: the asset slots, the thread
 * that runs paint jobs, and the building, querying and copying of a ToolState. A ToolState wraps a
 * variant whose index stands for the ToolVariant, so construction and copying work by index while
 * queries visit the alternative and test at compile time which members it has. An interaction
 * starts from a copy made here, built from a default tool plus its settings and slots. The worker
 * takes jobs through a channel from its constructor until shutdown, which joins the thread before
 * the object goes away.
 */
#include "core/state/tool_preset.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <exception>

namespace orvel {

namespace {

// Which slot of a set of `count` holds `kind`: the two-slot set is (stencil, triplanar), each
// larger set adds one kind in front (paint colour, then brush alpha).
std::optional<std::size_t> slot_present(std::size_t count, AssetSlotKind kind) {
  switch (kind) {
    case AssetSlotKind::StencilInfluence:
    case AssetSlotKind::TriplanarInfluence:
      return count >= 2 ? std::optional<std::size_t>(static_cast<std::size_t>(kind)) : std::nullopt;
    case AssetSlotKind::PaintColor:
      return count >= 3 ? std::optional<std::size_t>(0) : std::nullopt;
    case AssetSlotKind::BrushAlpha:
      return count >= 4 ? std::optional<std::size_t>(1) : std::nullopt;
  }
  // Reached by a value outside the enum. Like a set too small for the kind, it gives no slot,
  // which slot() turns into an empty asset and set_slot() into false.
  return std::nullopt;
}

// slot() returns a reference, so a kind without a slot needs an empty object that outlives the
// call.
const std::optional<AssetEntry> kNoAsset;

// The order matters because slot_kinds() hands out a prefix. With two slots that is stencil and
// triplanar, a third adds paint colour and a fourth brush alpha, matching the thresholds in
// slot_present.
constexpr std::array<AssetSlotKind, 4> kSlotKindOrder = {AssetSlotKind::StencilInfluence, AssetSlotKind::TriplanarInfluence,
                                                         AssetSlotKind::PaintColor, AssetSlotKind::BrushAlpha};

}  // namespace

// False both when the set has no such slot and when the slot is empty.
bool AssetSlots::holds(AssetSlotKind kind) const { return slot(kind).has_value(); }

// The reference may point into slots_, so a later set_slot or clear_slots changes what the caller
// sees through it.
const std::optional<AssetEntry>& AssetSlots::slot(AssetSlotKind kind) const {
  const auto i = slot_present(count_, kind);
  return i ? slots_[*i] : kNoAsset;
}

// Passing nullopt empties the slot. On false the set is unchanged and the asset passed in is
// dropped.
bool AssetSlots::set_slot(AssetSlotKind kind, std::optional<AssetEntry> asset) {
  const auto i = slot_present(count_, kind);
  if (!i) return false;
  slots_[*i] = std::move(asset);
  return true;
}

std::span<const AssetSlotKind> AssetSlots::slot_kinds() const {
  // Asking first() for more than the four kinds in the table would be undefined, hence the min.
  return std::span<const AssetSlotKind>(kSlotKindOrder).first(std::min<std::size_t>(count_, 4));
}

// Entries count as the same asset when their keys match; other fields are not compared, and empty
// slots are skipped.
bool AssetSlots::references_asset(const AssetEntry& asset) const {
  for (AssetSlotKind kind : slot_kinds()) {
    if (const auto& held = slot(kind); held && held->key == asset.key) return true;
  }
  return false;
}

// Empties the slots but leaves count_ alone, so the same kinds can be set again afterwards.
void AssetSlots::clear_slots() {
  for (AssetSlotKind kind : slot_kinds()) set_slot(kind, std::nullopt);
}

PaintBrushWorker::PaintBrushWorker() {
  auto [tx, rx] = make_channel<Message>();
  sender_.emplace(std::move(tx));
  // The thread owns the receiver, and the lambda is mutable so that it can move it on into run().
  // It also keeps `this`, so the worker must stay at its address until shutdown() has joined.
  thread_ = std::thread([this, jobs = std::move(rx)]() mutable { run(std::move(jobs)); });
}

void PaintBrushWorker::run(Receiver<Message> jobs) {
  // A job that throws ends the worker; the reason is reported when the stroke joins it. The
  // receiver goes with this frame, so later sends fail instead of queueing forever.
  try {
    for (;;) {
      std::optional<Message> message = jobs.recv();
      if (!message || !*message) break;  // every sender gone, or the shutdown message
      (**message)();
    }
  } catch (const std::exception& e) {
    // Written on the worker thread without a lock. shutdown() reads it only after the join, which
    // orders the two accesses.
    failure_ = e.what();
  } catch (...) {
    failure_ = "unknown failure";
  }
  // Set on a normal end as well as after a failure. The release pairs with the acquire in
  // running().
  ended_.store(true, std::memory_order_release);
}

// The job is wrapped in a Message that holds a value, which keeps it distinct from the empty
// Message that ends the loop. True does not tell whether the job has run or will succeed.
bool PaintBrushWorker::send(PaintBrushJob job) { return sender_ && sender_->send(Message(std::move(job))); }

bool PaintBrushWorker::running() const {
  return sender_ && thread_.joinable() && !ended_.load(std::memory_order_acquire);
}

// Can be called repeatedly: after the first join the thread is no longer joinable and the call
// returns at once. It must not be called from a job, since the worker would then be joining
// itself.
void PaintBrushWorker::shutdown() {
  if (!thread_.joinable()) return;
  // A failed send is only reported, because a worker whose receiver is gone has left its loop and
  // the join below still returns.
  if (!sender_ || !sender_->send(Message())) fmt::print(stderr, "paint brush worker shutdown send failed\n");
  thread_.join();
  // From here on send() and running() return false.
  sender_.reset();
  if (failure_) fmt::print(stderr, "paint brush worker join failed: {:?}\n", *failure_);
  failure_.reset();
}

PaintBrushWorker::~PaintBrushWorker() {
  // Destroying a std::thread that is still joinable terminates the program, so the join has to
  // happen before the members go.
  shutdown();
  // The open record (if any) goes with `recorder`.
}

SurfaceInfluenceProvider SurfaceInfluenceProvider::begin_copy() const {
  SurfaceInfluenceProvider copy;
  copy_settings_fresh(*this, copy);
  return copy;
}

ToolState make_tool_state(ToolVariant variant) {
  ToolState state;
  switch (variant) {
// Emplacing by index needs the variant's alternatives in the order of the ToolVariant enumerators.
// Emplacing by type would not do, as PaintBrush and Eraser both hold BrushSettings.
#define ORVEL_TOOL_CASE(V)      \
  case ToolVariant::V:          \
    state.value.emplace<static_cast<std::size_t>(ToolVariant::V)>(); \
    break;
    ORVEL_TOOL_CASE(PaintBrush)
    ORVEL_TOOL_CASE(Eraser)
    ORVEL_TOOL_CASE(SmoothBrush)
    ORVEL_TOOL_CASE(Gradient)
    ORVEL_TOOL_CASE(ShapeClip)
    ORVEL_TOOL_CASE(PixelPencil)
    ORVEL_TOOL_CASE(Sampler)
    ORVEL_TOOL_CASE(Filter)
    ORVEL_TOOL_CASE(Stamp)
    ORVEL_TOOL_CASE(Decal)
    ORVEL_TOOL_CASE(TriangleSelection)
    ORVEL_TOOL_CASE(SymmetryOrigin)
    ORVEL_TOOL_CASE(PartialVisibility)
    ORVEL_TOOL_CASE(Fill)
    ORVEL_TOOL_CASE(SmudgeBrush)
#undef ORVEL_TOOL_CASE
  }
  return state;
}

// The table is read by variant index, so its entries must keep the order of the alternatives.
ToolKind tool_kind(const ToolState& state) { return kToolKindOfVariant[state.value.index()]; }

// Null for a tool type without a `slots` member. The pointer leads into `state` and dangles once
// another alternative is emplaced.
const AssetSlots* asset_slots(const ToolState& state) {
  return std::visit(
      [](const auto& tool) -> const AssetSlots* {
        if constexpr (requires { tool.slots; }) {
          return &tool.slots;
        } else {
          return nullptr;
        }
      },
      state.value);
}

AssetSlots* asset_slots(ToolState& state) {
  // Casting const away is sound here because the caller's state was not const to begin with.
  return const_cast<AssetSlots*>(asset_slots(static_cast<const ToolState&>(state)));
}

bool uses_stencil(const ToolState& state) {
  return std::visit(
      [&](const auto& tool) -> bool {
        if constexpr (requires { tool.influence; tool.slots; }) {
          // The switch alone is not enough: without an image in the stencil slot there is nothing
          // to project.
          if (tool.influence.use_stencil.value && tool.slots.holds(AssetSlotKind::StencilInfluence)) return true;
          // The tools that paint a colour source may project the stencil as their colour.
          const ToolVariant v = state.variant();
          // For example, an eraser with use_stencil off still counts when its colour source is
          // Stencil and its paint colour slot is filled. Any variant outside these four does not,
          // whatever its kernel says.
          const bool colour_stencil = v == ToolVariant::PaintBrush || v == ToolVariant::Eraser ||
                                      v == ToolVariant::Stamp || v == ToolVariant::Decal;
          if constexpr (requires { tool.kernel; }) {
            return colour_stencil && tool.kernel.paint_color_source.value == PaintColorSource::Stencil &&
                   tool.slots.holds(AssetSlotKind::PaintColor);
          }
          return false;
        } else {
          return false;
        }
      },
      state.value);
}

namespace {

template <class T>
T fresh_copy(const T& tool) {
  // Starts from a default tool, so members that are neither slots nor carried by
  // copy_settings_fresh keep their defaults. A caller that needs more of them has to copy them
  // itself, as the shape tools do.
  T copy;
  copy_settings_fresh(tool, copy);
  if constexpr (requires { tool.slots; }) copy.slots = tool.slots;
  return copy;
}

}  // namespace

BrushSettings begin_paint_brush_interaction(const BrushSettings& tool) { return fresh_copy(tool); }
SmoothBrushTool begin_smooth_brush_interaction(const SmoothBrushTool& tool) { return fresh_copy(tool); }
GradientTool begin_gradient_interaction(const GradientTool& tool) { return fresh_copy(tool); }
SmudgeBrushTool begin_smudge_brush_interaction(const SmudgeBrushTool& tool) { return fresh_copy(tool); }
FillTool begin_fill_interaction(const FillTool& tool) { return fresh_copy(tool); }

ShapeClipTool begin_shape_clip_interaction(const ShapeClipTool& tool) {
  ShapeClipTool copy = fresh_copy(tool);
  // The outline drawn so far is added by hand on top of fresh_copy. A new shape field that the
  // interaction needs must be added here and in begin_triangle_selection_interaction.
  copy.shape.lasso_points = tool.shape.lasso_points;
  copy.shape.start = tool.shape.start;
  copy.shape.end = tool.shape.end;
  return copy;
}

TriangleSelectionTool begin_triangle_selection_interaction(const TriangleSelectionTool& tool) {
  TriangleSelectionTool copy = fresh_copy(tool);
  copy.shape.lasso_points = tool.shape.lasso_points;
  copy.shape.start = tool.shape.start;
  copy.shape.end = tool.shape.end;
  return copy;
}

ToolState begin_interaction_copy(const ToolState& state) {
  // A constexpr lambda, so that its result can serve as the template argument of in_place_index.
  constexpr auto at = [](ToolVariant v) { return static_cast<std::size_t>(v); };
  switch (state.variant()) {
    case ToolVariant::PaintBrush:
      // Building by index keeps the variant: a paint brush and an eraser are copied by the same
      // function and differ only in this index, which tool_kind() reads back.
      return ToolState(std::in_place_index<at(ToolVariant::PaintBrush)>,
                       begin_paint_brush_interaction(state.get<ToolVariant::PaintBrush>()));
    case ToolVariant::Eraser:
      return ToolState(std::in_place_index<at(ToolVariant::Eraser)>,
                       begin_paint_brush_interaction(state.get<ToolVariant::Eraser>()));
    case ToolVariant::SmoothBrush:
      return ToolState(std::in_place_index<at(ToolVariant::SmoothBrush)>,
                       begin_smooth_brush_interaction(state.get<ToolVariant::SmoothBrush>()));
    case ToolVariant::Gradient:
      return ToolState(std::in_place_index<at(ToolVariant::Gradient)>,
                       begin_gradient_interaction(state.get<ToolVariant::Gradient>()));
    case ToolVariant::ShapeClip:
      return ToolState(std::in_place_index<at(ToolVariant::ShapeClip)>,
                       begin_shape_clip_interaction(state.get<ToolVariant::ShapeClip>()));
    case ToolVariant::PixelPencil:
      return ToolState(std::in_place_index<at(ToolVariant::PixelPencil)>,
                       fresh_copy(state.get<ToolVariant::PixelPencil>()));
    case ToolVariant::Sampler:
      return ToolState(std::in_place_index<at(ToolVariant::Sampler)>, fresh_copy(state.get<ToolVariant::Sampler>()));
    case ToolVariant::Filter:
      return ToolState(std::in_place_index<at(ToolVariant::Filter)>, fresh_copy(state.get<ToolVariant::Filter>()));
    case ToolVariant::Stamp:
      return ToolState(std::in_place_index<at(ToolVariant::Stamp)>, fresh_copy(state.get<ToolVariant::Stamp>()));
    case ToolVariant::Decal:
      return ToolState(std::in_place_index<at(ToolVariant::Decal)>, fresh_copy(state.get<ToolVariant::Decal>()));
    case ToolVariant::TriangleSelection:
      return ToolState(std::in_place_index<at(ToolVariant::TriangleSelection)>,
                       begin_triangle_selection_interaction(state.get<ToolVariant::TriangleSelection>()));
    case ToolVariant::SymmetryOrigin:
      return ToolState(std::in_place_index<at(ToolVariant::SymmetryOrigin)>,
                       fresh_copy(state.get<ToolVariant::SymmetryOrigin>()));
    case ToolVariant::PartialVisibility:
      return ToolState(std::in_place_index<at(ToolVariant::PartialVisibility)>,
                       fresh_copy(state.get<ToolVariant::PartialVisibility>()));
    case ToolVariant::Fill:
      return ToolState(std::in_place_index<at(ToolVariant::Fill)>,
                       begin_fill_interaction(state.get<ToolVariant::Fill>()));
    case ToolVariant::SmudgeBrush:
      return ToolState(std::in_place_index<at(ToolVariant::SmudgeBrush)>,
                       begin_smudge_brush_interaction(state.get<ToolVariant::SmudgeBrush>()));
  }
  // Only a variant value outside the enum gets here; it yields a default state.
  return {};
}

SharedToolPreset find_tool_by_kind(std::span<const SharedToolPreset> presets, ToolKind kind) {
  for (const SharedToolPreset& preset : presets) {
    if (!preset) continue;
    auto guard = preset->read();
    // Presets whose lock cannot be read are passed over like null ones, and the first match wins.
    // The guard ends with the iteration, so the tool may change kind after the preset has been
    // returned.
    if (guard.ok() && tool_kind((*guard)->tool) == kind) return preset;
  }
  return nullptr;
}

}  // namespace orvel
