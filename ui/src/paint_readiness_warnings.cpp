/*
 * Collects the reasons why painting may not work or show as expected, each as a warning with a
 * button that sends a remedy. The active surface, its texture set and that set's active layer are
 * resolved first, and the checks then run in a fixed order that is also the order of the list. The
 * checks are independent, so several warnings can appear together. Nothing is changed here: the
 * remedies are only messages, and indexes in them refer to the state the list was built from.
 */
#include "ui/paint_readiness_warnings.h"

#include <cmath>
#include <memory>
#include <string>
#include <utility>

#include "application/translation.h"
#include "core/model/surface_runtime.h"
#include "core/state/app_message.h"
#include "core/state/layer_content_actions.h"
#include "ui/ui_text.h"
#include "partials/app_output.h"

namespace orvel {
namespace {

using model::DomainContainer;
using model::DomainUsage;

// Fills the name placeholder of the translated text, so the key has to belong to a text that has
// one.
std::string with_name(std::string_view key, std::string_view name) {
  return fill_placeholders(ui_text(key), {{"name", name}});
}

// Takes a finished title and label, for texts with names filled in and for actions that are not
// plain app messages.
void add(std::vector<WarningItem>& out, std::string title, std::string_view info_key, FrameOutput action,
         std::string label) {
  out.push_back(WarningItem::make(title, ui_text(info_key)).with_action(std::move(action), label));
}

// Translates the title and label keys, boxes the message as an output and forwards to the overload
// above.
void add(std::vector<WarningItem>& out, std::string_view title_key, std::string_view info_key,
         std::string_view label_key, AppMessage message) {
  add(out, ui_text(title_key), info_key, send(std::move(message)), ui_text(label_key));
}

// Row 5's domain: the first Canvas storage of the active layer, else the first colour
// domain, else the first custom domain.
std::size_t domain_to_activate(const DomainContainer& domains, const model::CanvasLayer* layer) {
  // Position i in a layer's storages belongs to domain i, which is why a storage position can be
  // returned as a domain index.
  if (layer)
    for (std::size_t i = 0; i < layer->domain_storages.size(); ++i)
      if (layer->domain_storages[i].canvas_storage()) return i;
  for (std::size_t i = 0; i < domains.domain_count(); ++i) {
    const DomainUsage usage = domains.domain(i)->usage;
    if (usage == DomainUsage::Color || usage == DomainUsage::Albedo) return i;
  }
  // Reached when neither search finds anything. The caller has already made sure that custom
  // domains exist.
  return 1;
}

}  // namespace

// Makes one import message per file, in the order chosen; an empty choice gives an empty list.
MessageList import_reference_files_to_messages(std::vector<std::filesystem::path> files) {
  MessageList out;
  for (std::filesystem::path& file : files)
    out.push_back(std::make_unique<AppMessage>(AppMessage::ImportReferenceImage{PersistentFile::file_system(std::move(file))}));
  return out;
}

std::vector<WarningItem> build_paint_readiness_warnings(const EditorState& state) {
  const model::Model& doc = state.model;
  const DomainContainer& domains = doc.domains;
  std::vector<WarningItem> out;

  // The three lookups form a chain: each pointer is set only if the one before it is and the
  // stored index is in range. The indexes start at 0 but mean something only while their pointer
  // is non-null, so the checks below test the pointer before using an index.
  const model::MeshSurface* surface = nullptr;
  std::size_t surface_index = 0;
  if (doc.surfaces.active_surface_idx && *doc.surfaces.active_surface_idx < doc.surfaces.surfaces.size()) {
    surface_index = *doc.surfaces.active_surface_idx;
    surface = &doc.surfaces.surfaces[surface_index];
  }
  const model::TextureSet* set = nullptr;
  std::size_t set_index = 0;
  if (surface && surface->texture_set_idx && *surface->texture_set_idx < doc.texture_sets.size()) {
    set_index = *surface->texture_set_idx;
    set = &doc.texture_sets[set_index];
  }
  const model::CanvasLayer* layer = nullptr;
  std::size_t layer_index = 0;
  if (set && set->active_layer_idx && *set->active_layer_idx < set->layers.size()) {
    layer_index = *set->active_layer_idx;
    layer = &set->layers[layer_index];
  }

  // With no layers the layer pointer is null, so the layer checks that follow stay silent and this
  // is the one layer warning shown.
  if (set && set->layers.empty())
    add(out, "warning.layer.no_layers", "warning.layer.no_layers_info", "warning.layer.add_layer",
        AppMessage::AddLayer{set_index, 0});
  if (layer && !layer->visible)
    add(out, "warning.layer.hidden", "warning.layer.hidden_info", "warning.layer.show_layer",
        AppMessage::SetLayerVisibility{set_index, layer_index, true});
  // A NaN opacity compares false and gives no warning.
  if (layer && layer->blend_factor <= 0.0f)
    add(out, "warning.layer.zero_opacity", "warning.layer.zero_opacity_info", "warning.layer.set_opacity",
        AppMessage::SetLayerOpacity{set_index, layer_index, 1.0f});
  if (domains.custom.empty())
    add(out, "warning.domain.no_domains", "warning.domain.no_domains_info", "warning.domain.add_color_domain",
        AppMessage::AddDomain{std::string("Color"), DomainUsage::Color, model::CanvasFormat::ByteColor});

  bool any_editable = false;
  for (std::size_t i = 0; i < domains.domain_count(); ++i) any_editable = any_editable || domains.domain(i)->edit_enabled;
  // The case without custom domains has its own warning above, which offers to add one instead of
  // enabling one.
  if (!domains.custom.empty() && !any_editable) {
    const std::size_t index = domain_to_activate(domains, layer);
    const model::Domain* target = domains.domain(index);
    // The chosen index may match no domain; the label then goes without a name.
    std::string label = target ? with_name("warning.domain.activate_named", target->name.view())
                               : ui_text("warning.domain.activate_domain");
    add(out, ui_text("warning.domain.no_edit"), "warning.domain.no_edit_info",
        send(AppMessage::SetDomainEditEnabled{index, true}), std::move(label));
  }

  if (layer) {
    // Rows 6 and 7 each name the first editable domain in that storage.
    auto first_editable_with = [&](std::size_t storage_index) -> std::optional<std::size_t> {
      for (std::size_t i = 0; i < domains.domain_count(); ++i) {
        // A domain can lie beyond the end of the layer's storages. Such a domain is skipped, which
        // also keeps the index on the next line in range.
        if (!domains.domain(i)->edit_enabled || i >= layer->domain_storages.size()) continue;
        // Compares the alternative held by the storage: 0 is reported as disabled, 1 as constant.
        if (layer->domain_storages[i].value.index() == storage_index) return i;
      }
      return std::nullopt;
    };
    // At most one warning per kind of storage. If domains 1 and 2 are both editable and disabled
    // in the layer, domain 1 is named now, and domain 2 takes its place once the first is enabled.
    if (const auto i = first_editable_with(0)) {
      add(out, with_name("warning.domain.disabled_in_layer", domains.domain(*i)->name.view()),
          "warning.domain.disabled_info",
          send(AppMessage::SetLayerDomainStorage{set_index, layer_index, *i, DomainStorageKind::Canvas}),
          ui_text("warning.domain.enable_canvas"));
    }
    // The switch meant for painting keeps the colour shown: the canvas starts as the constant.
    if (const auto i = first_editable_with(1)) {
      add(out, with_name("warning.domain.constant_in_layer", domains.domain(*i)->name.view()),
          "warning.domain.constant_info",
          send(AppMessage::SetLayerDomainStorage{set_index, layer_index, *i, kFilledCanvasStorage}),
          ui_text("warning.domain.switch_to_canvas"));
    }
  }

  if (domains.display_color_override) {
    // The override may point at no existing domain. The warning still appears, under the name
    // Unknown, so that the preview can be turned off.
    const model::Domain* shown = domains.domain(*domains.display_color_override);
    const std::string name = shown ? shown->name.str() : std::string("Unknown");
    out.push_back(WarningItem::make(with_name("warning.domain.previewing", name),
                                    with_name("warning.domain.previewing_info", name))
                      .with_action(send(AppMessage::SetDisplayColorOverride{std::nullopt}),
                                   ui_text("warning.domain.disable_preview")));
  }

  if (doc.texture_sets.empty())
    add(out, "warning.texture_set.no_sets", "warning.texture_set.no_sets_info", "warning.texture_set.create",
        AppMessage::CreateTextureSet{"Texture Set"});
  if (set) {
    const model::UVec2 res = set->reference_resolution;
    if (res[0] == 0 || res[1] == 0)
      add(out, "warning.texture_set.zero_resolution", "warning.texture_set.zero_resolution_info",
          "warning.texture_set.set_4k", AppMessage::SetTextureSetReferenceResolution{set_index, 4096, 4096});
    // One side of 1024 or more is enough: 2048 by 512 without padding warns, 512 by 512 does not.
    // A set of 0 by 2048 without padding gets this warning as well as the one above.
    if (set->padding == 0 && (res[0] >= 1024 || res[1] >= 1024))
      add(out, "warning.texture_set.no_padding", "warning.texture_set.no_padding_info",
          "warning.texture_set.add_padding", AppMessage::SetTextureSetPadding{set_index, 2});
  }
  if (surface) {
    if (!model::surface_effectively_visible(doc.surfaces.surfaces, surface_index))
      add(out, "warning.surface.hidden", "warning.surface.hidden_info", "warning.surface.show_all",
          AppMessage::ShowAllSurfaces{});
    // Fewer than three indices cannot form a single triangle.
    if (surface->source_mesh.indices.size() < 3)
      add(out, "warning.surface.no_geometry", "warning.surface.no_geometry_info", "warning.surface.remove",
          AppMessage::RemoveSurface{surface_index});
    // Offers the first texture set, so one has to exist. Without any, the warning about missing
    // sets above applies instead.
    if (!surface->texture_set_idx && !doc.texture_sets.empty())
      add(out, "warning.surface.no_texture_set", "warning.surface.no_texture_set_info", "warning.surface.assign",
          AppMessage::AssignTextureSetToSurface{surface_index, 0});
  }

  bool board_shown = false;
  for (const model::Panel& panel : doc.layout.panels)
    board_shown = board_shown || panel.content == model::ViewportSceneContent::ReferenceBoard;
  // An empty reference list matters only while some panel shows the board.
  if (board_shown && doc.references.images.empty()) {
    OpenFilesRequest request;
    request.multiple = 1;
    // The chosen files come back through this callback, which returns one message for each of
    // them.
    request.callback = std::make_shared<std::function<MessageList(std::vector<std::filesystem::path>)>>(
        import_reference_files_to_messages);
    add(out, ui_text("warning.layout.no_references"), "warning.layout.no_references_info",
        FrameOutput::platform_request(PlatformRequest(std::move(request))), ui_text("warning.layout.import_reference"));
  }
  return out;
}

}  // namespace orvel
