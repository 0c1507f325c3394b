/*
 * Copies settings such as edit flags, paint colours, display modes and alpha locks from the
 * current model into a restored one, so that restoring does not change them. List items are
 * matched by name through restored_counterparts, and each matched texture set passes its layers on
 * to the layer function.
 */
#include "core/state/unrecorded_settings.h"

namespace orvel {

void keep_unrecorded_layer_settings(std::span<model::CanvasLayer> restored, std::span<const model::CanvasLayer> now) {
  auto name = [](const model::CanvasLayer& l) -> std::string_view { return l.name; };
  const auto found = restored_counterparts<model::CanvasLayer>(restored, now, name);
  for (std::size_t i = 0; i < found.size(); ++i) {
    // The results line up with the restored list by index. A layer without a counterpart has a
    // null entry and keeps its restored value.
    if (found[i]) restored[i].alpha_lock = found[i]->alpha_lock;
  }
}

void keep_unrecorded_settings(model::Model& restored, const model::Model& now) {
  restored.domains.mask.edit_enabled = now.domains.mask.edit_enabled;
  restored.domains.mask.paint_color = now.domains.mask.paint_color;
  restored.domains.display_color_override = now.domains.display_color_override;
  auto domain_name = [](const model::Domain& d) -> std::string_view { return d.name.view(); };
  const auto domains = restored_counterparts<model::Domain>(restored.domains.custom, now.domains.custom, domain_name);
  for (std::size_t i = 0; i < domains.size(); ++i) {
    if (!domains[i]) continue;
    restored.domains.custom[i].edit_enabled = domains[i]->edit_enabled;
    restored.domains.custom[i].paint_color = domains[i]->paint_color;
  }
  auto set_name = [](const model::TextureSet& s) -> std::string_view { return s.name; };
  const auto sets = restored_counterparts<model::TextureSet>(restored.texture_sets, now.texture_sets, set_name);
  for (std::size_t i = 0; i < sets.size(); ++i) {
    if (!sets[i]) continue;
    model::TextureSet& set = restored.texture_sets[i];
    set.display_mode = sets[i]->display_mode;
    set.uv_aspect_ratio = sets[i]->uv_aspect_ratio;
    set.interpolation_mode = sets[i]->interpolation_mode;
    // Layers are matched only within a matched set, so equal layer names in different sets do not
    // mix.
    keep_unrecorded_layer_settings(set.layers, sets[i]->layers);
  }
}

}  // namespace orvel
