#pragma once

// The active tool's update: one tool input sample goes to its tool's arm, which runs the
// tool's step for the sample's phase and opens or hands over the stroke's undo record.
// Main thread; the caller holds the tool state exclusively and pushes the record itself.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "base/duration.h"
#include "core/model/domain.h"
#include "core/model/enums.h"
#include "core/model/model.h"
#include "core/model/surface.h"
#include "core/model/surface_runtime.h"
#include "core/model/texture_set.h"
#include "core/model/texture_set_runtime.h"
#include "core/state/document_history.h"
#include "core/state/interaction_modal.h"
#include "core/state/panel_view_state.h"
#include "core/state/tool/tool_state.h"

namespace orvel {

class BrushImage;
struct GlobalToolState;

// One canvas a painting tool writes: the active layer's storage of an editable domain.
struct PaintTarget {
  model::CanvasStorage* canvas = nullptr;
  std::uint64_t domain_index = 0;  // 0 the mask domain, k custom domain k - 1
  std::uint64_t texture_set_index = 0;
  std::uint64_t layer_index = 0;
};

// The per-sample record of the editor-wide values a stroke reads.
struct ToolEnvironment {
  std::array<float, 3> radius{};  // by panel content
  std::uint8_t radius_mode = 0;
  float flow = 1.0f;
  float stencil_opacity = 0.5f;
  bool alpha_lock = false;
  std::array<std::int32_t, 2> viewport_size{};
  // Pixel coordinates (x, y, 1) to stencil space, column-major.
  model::Mat3f stencil_transform = model::kIdentity3;
  // The images of the tool's asset slots, each possibly absent; colour images by paint target.
  std::shared_ptr<const BrushImage> tip;
  std::shared_ptr<const BrushImage> stencil;
  std::shared_ptr<const BrushImage> triplanar_mask;
  std::vector<std::shared_ptr<const BrushImage>> colour_images;
};

// What one sample of a stroke works on; rebuilt for every sample.
struct ToolContext {
  std::vector<PaintTarget> paint_domains;
  std::uint64_t panel_index = 0;
  std::uint64_t texture_set_index = 0;
  std::uint64_t layer_index = 0;
  std::uint64_t surface_index = 0;  // the surface record_surface saves
  std::shared_ptr<const ToolEnvironment> environment;
  DocumentHistory* history = nullptr;
  PanelViewState* panel = nullptr;
  const model::MeshSurface* surface = nullptr;           // the surface the tool queries
  const model::SurfaceRuntime* surface_runtime = nullptr;  // its geometry, when it has one
  model::MeshSurface* document_surface = nullptr;
  model::SurfaceRuntime* document_runtime = nullptr;  // document_surface's rebuild flags, when known
  model::DomainContainer* domains = nullptr;
  const model::ReferencesContainer* references = nullptr;
  model::CanvasLayer* active_layer = nullptr;
  model::TextureSet* texture_set = nullptr;
  model::TextureSetRuntime* texture_set_runtime = nullptr;  // display size and tiles, when known
  model::UVec2 layer_resolution{};
  model::ViewportSceneContent content = model::ViewportSceneContent::Scene3d;
};

struct ToolUpdateOutcome {
  enum class Tag : std::uint8_t { Continue, Finished };
  Tag tag = Tag::Continue;
  std::unique_ptr<HistoryRecord> record;  // Finished only; none when the stroke made no entry
  // Finished only: the stroke changed the document but its entry could not be written, so
  // the history before it is forgotten where the outcome is taken.
  bool record_dropped = false;

  static ToolUpdateOutcome keep_going() { return {}; }
  static ToolUpdateOutcome finished(std::unique_ptr<HistoryRecord> record = nullptr) {
    return {Tag::Finished, std::move(record)};
  }
  bool is_finished() const { return tag == Tag::Finished; }
};

// The steps of the tools, as the arms call them. Empty smudge, smooth, pixel pencil, sampler,
// fill and pick entries run the tools' own steps; the arms whose tool has no update yet finish
// at once without a record.
struct ToolSteps {
  std::function<void(SmudgeBrushTool&, const ToolContext&, const ToolSample&)> smudge;
  std::function<void(SmoothBrushTool&, const ToolContext&, const ToolSample&)> smooth;
  std::function<void(PixelPencilTool&, const ToolContext&, std::size_t mirror, float x, float y)> pixel_pencil;
  std::function<void(SamplerTool&, const ToolContext&, float x, float y)> sampler;
  std::function<void(FillTool&, const ToolContext&, float x, float y)> fill;
  // The stroke-start lists of the smudge and smooth brushes, from the surface under (x, y).
  std::function<void(SurfaceInfluenceProvider&, const ToolContext&, float x, float y)> set_initial_from_pick;
  // The whole update of the tools with one of their own. An empty paint_brush runs
  // update_paint_brush_tool.
  std::function<ToolUpdateOutcome(BrushSettings&, const ToolContext&, const ToolSample&)> paint_brush;
  std::function<ToolUpdateOutcome(ToolState&, const ToolContext&, const ToolSample&)> symmetry_origin;
  std::function<ToolUpdateOutcome(ToolState&, const ToolContext&, const ToolSample&)> preview_tool;
  std::function<ToolUpdateOutcome(ToolState&, const ToolContext&, const ToolSample&)> triangle_tool;
  // The monotonic clock of the preview tools' move throttle; empty reads the steady clock.
  std::function<Duration()> clock;
};

// Advances the tool by one sample: phase 0 begins a stroke, 1 moves, 2 (hover) changes
// nothing and continues, 3 and above end it.
ToolUpdateOutcome update_active_tool(ToolState& state, const ToolContext& context, const ToolSample& sample,
                                     const ToolSteps& steps = {});

// The label of a tool's undo record: the key's text in the current locale, else the key.
std::string tool_history_label(std::string_view history_key);

// A canvas record for a stroke: a fresh recorder labelled by the key, no tile saved yet.
CanvasRecorder open_canvas_history_record(std::string_view history_key);

// A surface record for a stroke whose triangle states or symmetry are about to change:
// "surface.bin" is written at once. When it cannot be written the entry is dropped as every
// unwritten one is (drop_unwritten_record, on `history` when given) and nothing is returned:
// the tool makes its change without an undo entry.
OpenSurfaceRecorder open_surface_history_record(HistoryRecorder recorder, const model::MeshSurface& surface,
                                                std::uint64_t surface_index, DocumentHistory* history = nullptr);
OpenSurfaceRecorder open_surface_history_record(std::string_view history_key, const model::MeshSurface& surface,
                                                std::uint64_t surface_index, DocumentHistory* history = nullptr);

// The end of a painting stroke's entry: Finished with its record, or, when a tile could not be
// saved (CanvasRecorder::failure), Finished with `record_dropped` after the folder is removed
// and one line goes to standard error. The painting stays: an entry holding part of it would
// undo half a stroke.
ToolUpdateOutcome finish_canvas_entry(CanvasRecorder recorder);

// Hands an open record over as the stroke's outcome: Finished with the record, or Finished
// without one when none is open.
ToolUpdateOutcome finish_with_record(OpenCanvasRecorder& slot);
ToolUpdateOutcome finish_with_record(OpenSurfaceRecorder& slot);

// The paint colour current before the sampler takes one: the colour of the first paint
// target, else of the first editable canvas domain of the active layer, else of the first
// Color or Albedo domain; none without any.
std::optional<model::Color> sampler_previous_color(const ToolContext& context);

}  // namespace orvel
