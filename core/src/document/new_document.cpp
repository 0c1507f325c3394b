/*
 * Builds the starting values of a new document: a mask domain, no custom domains and a layout with
 * a single panel. Panel ids come from one process-wide atomic counter, which has to be moved past
 * ids read from saved models so that new panels do not repeat them.
 */
#include "core/document/new_document.h"

#include <atomic>

#include "core/model/picked_color.h"

namespace orvel::model {

namespace {
// The next id to hand out.
std::atomic<std::uint64_t> panel_counter{1};
}  // namespace

Domain new_domain(SharedString name, CanvasFormat format, DomainUsage usage) {
  Domain domain(DeferIds{});
  domain.name = std::move(name);
  domain.format = format;
  domain.usage = usage;
  domain.edit_enabled = false;
  PaintColor colors(DeferIds{});
  colors.primary = TrackedValue<PickedColor>(build_picked_color_from_rgba({1, 1, 1, 1}));
  colors.secondary = TrackedValue<PickedColor>(build_picked_color_from_rgba({0, 0, 0, 1}));
  domain.paint_color = GuardedCell<PaintColor>(std::move(colors));
  domain.stochastic_dithering = true;
  return domain;
}

Panel new_default_panel() {
  Panel panel;  // the settings take their ids here, in declaration order
  panel.id_hash = panel_counter.fetch_add(1);
  return panel;
}

// Raises the counter above a used id and never lowers it: at 3, id 7 makes it 8, while id 2
// changes nothing.
void note_panel_id(std::uint64_t id_hash) {
  // Adding 1 to this value would wrap the counter to 0.
  if (id_hash == UINT64_MAX) return;
  std::uint64_t current = panel_counter.load();
  // A failed exchange reloads `current`, so the loop ends as soon as another thread has moved the
  // counter far enough.
  while (current <= id_hash && !panel_counter.compare_exchange_weak(current, id_hash + 1)) {
  }
}

MeshSurface new_empty_mesh_surface() { return MeshSurface{}; }

Model new_document_model() {
  Model model(DeferIds{});
  model.domains.mask = new_domain("Mask", CanvasFormat::ByteChannel, DomainUsage::LayerMask);
  model.domains.custom.clear();
  model.domains.display_color_override.reset();
  model.layout.panels.push_back(new_default_panel());
  model.layout.distribution = PanelDistribution::Single;
  model.layout.split_direction = PanelSplitDirection::Horizontal;
  model.layout.split_ratio = TrackedValue<float>(0.5f);
  return model;
}

}  // namespace orvel::model
