/*
 * Edits the document's domains: the custom list, their usage, format and dithering, and their
 * paint colors. An edit that goes into the history runs inside model_recorded, and notify then
 * reports most of them. Index 0 means the mask domain and index i from 1 up means custom[i - 1].
 * Changes to the list, a usage or a format call sync_layer_domain_storages within the recorded
 * step, so the layers' storages follow the domains in the same undo step.
 */
#include <utility>

#include "application/translation.h"
#include "core/document/model_history_record.h"
#include "core/document/new_document.h"
#include "core/state/editor_action.h"
#include "core/state/editor_state.h"
#include "core/state/layer_actions.h"

namespace orvel::editor {

namespace {

void notify(EditorState& editor, std::string_view key, std::initializer_list<Placeholder> values = {}) {
  if (editor.notifications) editor.notifications->notify_info(core_text_or_key(key, values));
}

// Null for the mask's index 0 and for an index past the list: with two custom domains, 2 gives
// custom[1] and 3 gives null. Testing index >= 1 first keeps index - 1 from wrapping. The pointer
// goes stale once the list grows or shrinks.
model::Domain* custom_domain(EditorState& editor, std::size_t index) {
  auto& custom = editor.model.domains.custom;
  return index >= 1 && index - 1 < custom.size() ? &custom[index - 1] : nullptr;
}

// The whole model is saved first; a missing target (`change` returns false) then leaves no
// trace.
template <class Change>
bool model_recorded(EditorState& editor, std::string_view key, Change&& change) {
  bool changed = false;
  apply_recorded_action(
      editor.history, core_text_or_key(key), [&](const HistoryRecorder& r) { return record_model(r, editor.model); },
      [](HistoryRecorder r) { return std::make_unique<ModelHistoryRecord>(std::move(r)); },
      [&] { return changed = change(); });
  return changed;
}

void swap_colors(model::Domain& domain) {
  auto colors = domain.paint_color.borrow_mut();
  // Values only: each slot keeps its change-tracking id.
  std::swap(colors->primary.value, colors->secondary.value);
}

}  // namespace

void add_domain(EditorState& editor, std::optional<std::string> name, model::CanvasFormat format,
                model::DomainUsage usage) {
  // Only an absent name gets the default; an empty one is kept. With two custom domains the
  // default is "Domain 3".
  std::string chosen = name ? std::move(*name) : "Domain " + std::to_string(editor.model.domains.custom.size() + 1);
  model_recorded(editor, "history.domain.add", [&] {
    editor.model.domains.custom.push_back(model::new_domain(chosen, format, usage));
    sync_layer_domain_storages(editor.model);
    return true;
  });
  notify(editor, "notification.domain.added", {{"name", chosen}});
}

void remove_domain(EditorState& editor, std::size_t domain) {
  if (custom_domain(editor, domain) == nullptr) return;
  std::string name;
  model_recorded(editor, "history.domain.remove", [&] {
    auto& custom = editor.model.domains.custom;
    name = custom[domain - 1].name.str();
    custom.erase(custom.begin() + static_cast<std::ptrdiff_t>(domain - 1));
    // domain_storages is indexed by domain, mask included, so removing domain 2 drops custom[1]
    // and storage 2. This must precede the sync, which only trims the end and would leave later
    // storages paired with the wrong domain.
    for (auto& set : editor.model.texture_sets) {
      for (auto& layer : set.layers) {
        if (domain < layer.domain_storages.size()) {
          layer.domain_storages.erase(layer.domain_storages.begin() + static_cast<std::ptrdiff_t>(domain));
        }
      }
    }
    sync_layer_domain_storages(editor.model);
    return true;
  });
  notify(editor, "notification.domain.removed", {{"name", name}});
}

void rename_domain(EditorState& editor, std::size_t domain, std::string name) {
  const bool done = model_recorded(editor, "history.domain.rename", [&] {
    model::Domain* d = custom_domain(editor, domain);
    if (d == nullptr) return false;
    d->name = name;
    d->identity.renew();
    return true;
  });
  if (done) notify(editor, "notification.domain.renamed", {{"name", name}});
}

void set_domain_usage(EditorState& editor, std::size_t domain, model::DomainUsage usage) {
  // custom_domain would refuse 0 as well, but only after the whole model had been saved.
  if (domain == 0) return;
  const bool done = model_recorded(editor, "history.domain.set_usage", [&] {
    model::Domain* d = custom_domain(editor, domain);
    if (d == nullptr) return false;
    d->usage = usage;
    sync_layer_domain_storages(editor.model);
    return true;
  });
  if (done) notify(editor, "notification.domain.usage_updated");
}

void set_domain_format(EditorState& editor, std::size_t domain, model::CanvasFormat format) {
  if (domain == 0) return;
  const bool done = model_recorded(editor, "history.domain.set_format", [&] {
    model::Domain* d = custom_domain(editor, domain);
    if (d == nullptr) return false;
    // Set before the sync, which reads the domain's format to decide which canvases to convert.
    d->format = format;
    sync_layer_domain_storages(editor.model);
    return true;
  });
  if (done) notify(editor, "notification.domain.format_updated");
}

void set_domain_stochastic_dithering(EditorState& editor, std::size_t domain, bool enabled) {
  model::Domain* d = domain == 0 ? &editor.model.domains.mask : custom_domain(editor, domain);
  // Checked ahead of the recording, so an unchanged flag or a float format costs no save. Unlike
  // usage and format, this setting also applies to the mask.
  if (d == nullptr || d->stochastic_dithering == enabled || d->format == model::CanvasFormat::FloatColor ||
      d->format == model::CanvasFormat::FloatChannel) {
    return;
  }
  model_recorded(editor, "history.domain.set_stochastic_dithering", [&] {
    d->stochastic_dithering = enabled;
    return true;
  });
}

// Makes no history entry and sends no notification; an index out of range does nothing.
void swap_domain_paint_colors(EditorState& editor, std::size_t domain) {
  model::Domain* d = domain == 0 ? &editor.model.domains.mask : custom_domain(editor, domain);
  if (d != nullptr) swap_colors(*d);
}

void swap_all_domain_paint_colors(EditorState& editor) {
  swap_colors(editor.model.domains.mask);
  for (auto& d : editor.model.domains.custom) swap_colors(d);
}

}  // namespace orvel::editor
