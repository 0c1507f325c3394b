/*
 * Turns a pending new-document setup into a filled document: it appends the chosen domains,
 * imports the kept scene if there is one, and gives a base texture set to surfaces that lack one.
 * The setup waits as an optional record in the editor state; loading or clearing a scene edits
 * that record, and finishing the setup consumes it. The finishing step makes its largest
 * allocation before it touches the model, and puts the record back when that allocation or the
 * import fails, so the user can change a choice and try again. Resetting the domains drops the
 * record as well.
 */
#include "core/state/document_setup_actions.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <new>
#include <span>
#include <utility>
#include <vector>

#include "application/translation.h"
#include "core/document/new_document.h"
#include "core/model/surface_import.h"
#include "core/state/editor_state.h"
#include "core/state/interaction_modal.h"
#include "core/state/layer_actions.h"
#include "core/state/layer_content_actions.h"
#include "core/state/surface_actions.h"
#include "core/state/viewport/camera_framing.h"
#include "core/state/working_state_actions.h"
#include "dedadida/scene_import.h"
#include "surface_action_support.h"
#include "layer_edit_support.h"

namespace orvel {

namespace {

using model::CanvasFormat;
using model::DomainUsage;

// One row of a setup table. The name is a view, which stays valid because the tables below hold
// string literals.
struct SetupDomain {
  std::string_view name;
  CanvasFormat format;
  DomainUsage usage;
};

constexpr std::array<SetupDomain, 1> kSingleColorDomains{{{"Color", CanvasFormat::ByteColor, DomainUsage::Color}}};
// Row order becomes domain order, since the rows are appended to the custom domains one by one.
// With no custom domains before, Color lands in custom[0], Roughness in custom[1] and Metallic in
// custom[2].
constexpr std::array<SetupDomain, 3> kBasicPbrDomains{{
    {"Color", CanvasFormat::ByteColor, DomainUsage::Albedo},
    {"Roughness", CanvasFormat::ByteChannel, DomainUsage::Roughness},
    {"Metallic", CanvasFormat::ByteChannel, DomainUsage::Metalness},
}};

// The span points into constants of static lifetime, so callers may hold it freely. Any setup
// other than BasicPbr gets the single colour domain.
std::span<const SetupDomain> setup_domains(DomainSetup setup) {
  if (setup == DomainSetup::BasicPbr) return kBasicPbrDomains;
  return kSingleColorDomains;
}

bool is_color_usage(DomainUsage usage) { return usage == DomainUsage::Color || usage == DomainUsage::Albedo; }

constexpr std::uint32_t kDefaultSetupSide = 4096;

// The stored resolution counts only under the Custom policy; otherwise the result is 4096 by 4096,
// whatever the record holds.
std::array<std::uint32_t, 2> setup_resolution(const InitialDocumentSetup& setup) {
  if (setup.resolution_policy.value == SetupResolutionPolicy::Custom) return setup.resolution.value;
  return {kDefaultSetupSide, kDefaultSetupSide};
}

// The format of the base colour domain the document will have once the setup's domains are
// appended.
std::optional<CanvasFormat> future_base_format(const model::DomainContainer& domains, DomainSetup setup) {
  // An existing colour domain wins, because new domains go behind it and find_base_color_domain
  // takes the first match. This must agree with the lookup made later in setup_document, or the
  // canvas made in advance would have another format than its domain.
  if (auto base = find_base_color_domain(domains)) return domains.domain(*base)->format;
  for (const SetupDomain& d : setup_domains(setup)) {
    if (is_color_usage(d.usage)) return d.format;
  }
  return std::nullopt;
}

// The extension after the name's last ".", none when that "." starts the name.
bool has_vrm_extension(const std::string& name) {
  const auto dot = name.rfind('.');
  return dot != std::string::npos && dot != 0 && std::string_view(name).substr(dot + 1) == "vrm";
}

// Every panel framed on the whole of what it shows, in turn; only the last travel of a panel
// survives, as when the user frames the panels one by one.
void frame_setup_panels(EditorState& editor) {
  for (std::size_t i = 0; i < editor.model.layout.panels.size(); ++i) frame_panel_camera(editor, i);
}

// The tests run in this order so that the index is checked before it is used. With two sets, an
// index of 2 counts as missing; a valid index to a set without layers also needs a new one.
bool needs_texture_set(const model::MeshSurface& surface, const std::vector<model::TextureSet>& sets) {
  return !surface.texture_set_idx || *surface.texture_set_idx >= sets.size() ||
         sets[*surface.texture_set_idx].layers.empty();
}

model::TextureSet base_texture_set(const model::DomainContainer& domains, std::optional<model::Index> base,
                                   std::optional<model::CanvasStorage> canvas, std::array<std::uint32_t, 2> size,
                                   model::TextureSetDisplayMode display_mode) {
  model::CanvasLayer layer;
  layer.name = "Base";
  layer.resolution = {static_cast<std::int32_t>(size[0]), static_cast<std::int32_t>(size[1])};
  // Storages are matched to domains by index, so the layer needs one slot for each domain. Slots
  // other than the base one keep their default state.
  layer.domain_storages.resize(domains.domain_count());
  if (base && canvas && *base < layer.domain_storages.size()) {
    layer.domain_storages[*base] = model::DomainStorage::canvas(std::move(*canvas));
  }
  model::TextureSet set;
  set.name = "Texture Set";
  set.active_layer_idx = 0;
  set.layers.push_back(std::move(layer));
  set.reference_resolution = {size[0], size[1]};
  set.padding = 2;
  set.interpolation_mode = model::TextureSetInterpolationMode::Nearest;
  set.display_mode = display_mode;
  set.uv_aspect_ratio = model::TextureSetUvAspectRatio::ReferenceResolution;
  return set;
}

// A material without a colour texture leaves its colour a constant, which no stroke paints:
// in a new document made from the model, where painting at once is the point, it becomes a
// canvas filled with that colour. One that cannot be had stays a constant.
void start_imported_colours_as_canvases(EditorState& editor, std::size_t first_set, model::Index domain) {
  const model::Domain* d = editor.model.domains.domain(domain);
  if (d == nullptr) return;
  auto& sets = editor.model.texture_sets;
  // Starting at first_set leaves the texture sets that the document had before the import
  // untouched.
  for (std::size_t t = first_set; t < sets.size(); ++t) {
    for (model::CanvasLayer& layer : sets[t].layers) {
      if (domain >= layer.domain_storages.size()) continue;
      // Null when the storage is not a constant, so a layer that came with a texture for this
      // domain keeps it.
      const model::Color* colour = layer.domain_storages[domain].constant_color();
      const std::int32_t w = layer.resolution[0], h = layer.resolution[1];
      if (colour == nullptr || !canvas_size_allowed(w, h, *model::canvas_byte_size(d->format, 1, 1), editor.max_texture_side))
        continue;
      // The try block sits inside the loop, so running out of memory for one layer does not stop
      // the layers after it.
      try {
        auto canvas = model::allocate_canvas(d->format, w, h);
        if (!canvas) continue;
        // Fill before replacing the storage: colour was obtained from the very storage that the
        // next statement overwrites.
        editor::fill_canvas(*canvas, *colour);
        layer.domain_storages[domain] = model::DomainStorage::canvas(std::move(*canvas));
      } catch (const std::bad_alloc&) {
      }
    }
  }
}

void refuse_resolution(EditorState& editor, std::array<std::uint32_t, 2> size) {
  editor::layer_edit::refuse_size(editor, size[0], size[1]);
}

}  // namespace

Result<model::CanvasStorage, model::CanvasResolutionError> fill_neutral_canvas(CanvasFormat format,
                                                                              std::int32_t width,
                                                                              std::int32_t height) {
  switch (format) {
    case CanvasFormat::ByteColor: {
      // Packed with the first channel in the lowest byte and alpha in the highest, which gives
      // 0xFF7F7F7F: mid grey, fully opaque.
      constexpr std::uint32_t kGrey = 127u | 127u << 8 | 127u << 16 | 255u << 24;
      auto pages = model::allocate_byte_color_pages(width, height, kGrey);
      if (!pages) return Err{pages.error()};
      return model::CanvasStorage{std::move(*pages)};
    }
    case CanvasFormat::FloatColor: {
      auto pages = model::allocate_float_color_pages(width, height, {0.5f, 0.5f, 0.5f, 1.0f});
      if (!pages) return Err{pages.error()};
      return model::CanvasStorage{std::move(*pages)};
    }
    case CanvasFormat::ByteChannel: {
      auto pages = model::allocate_byte_channel_pages(width, height, 128);
      if (!pages) return Err{pages.error()};
      return model::CanvasStorage{std::move(*pages)};
    }
    case CanvasFormat::FloatChannel: {
      auto pages = model::allocate_float_channel_pages(width, height, 0.5f);
      if (!pages) return Err{pages.error()};
      return model::CanvasStorage{std::move(*pages)};
    }
  }
  // Reached only when format holds none of the listed values; the caller then gets an error with
  // the requested size.
  return Err{model::CanvasResolutionError{width, height}};
}

std::string setup_scene_error_text(const SceneIoError& error) {
  SceneIoUserText text = scene_io_user_text(error);
  // Text that is not a translation key is shown as it is; a key is looked up, with its one
  // parameter if it has one.
  if (!text.is_key) return std::move(text.text);
  if (!text.param_name) return application_text_or_key(text.text);
  return application_text_or_key(text.text, {{*text.param_name, text.param_value}});
}

// The lowest index wins when several domains have a colour usage, so appending domains never
// changes an existing base.
std::optional<model::Index> find_base_color_domain(const model::DomainContainer& domains) {
  for (model::Index i = 0; i < domains.domain_count(); ++i) {
    if (is_color_usage(domains.domain(i)->usage)) return i;
  }
  return std::nullopt;
}

namespace editor {

// Does nothing when no setup is pending. When the import fails, the scene loaded earlier stays in
// the record.
void load_setup_scene(EditorState& editor, const PersistentFile& file) {
  if (!editor.initial_document_setup) return;
  auto scene = import_scene_file(file, false);
  if (!scene) {
    notify_error_text(editor, setup_scene_error_text(scene.error()));
    return;
  }
  // Must come before the scene is moved into the record, as it still reads from the result.
  notify_left_out(editor, file, scene->left_out);
  InitialDocumentSetup& setup = *editor.initial_document_setup;
  setup.scene = std::move(scene).value();
  if (has_vrm_extension(file.file_name())) {
    setup.texture_set_display_policy.value = model::TextureSetDisplayMode::GpuForward;
  }
}

void clear_setup_scene(EditorState& editor) {
  if (editor.initial_document_setup) editor.initial_document_setup->scene.reset();
}

void setup_document(EditorState& editor) {
  // Taking the record out ends the setup, so the two failure paths below have to move it back.
  // setup refers into taken and must not be read after such a move; size is a copy and stays
  // usable.
  std::optional<InitialDocumentSetup> taken = std::exchange(editor.initial_document_setup, std::nullopt);
  if (!taken) return;
  InitialDocumentSetup& setup = *taken;
  model::Model& doc = editor.model;

  // The base layer's canvas is made first, so that a size the machine cannot hold stops the
  // setup before anything changed. Only documents that will have surfaces need it.
  const std::array<std::uint32_t, 2> size = setup_resolution(setup);
  std::optional<model::CanvasStorage> canvas;
  const std::optional<CanvasFormat> base_format = future_base_format(doc.domains, setup.domain_setup.value);
  if (base_format && (setup.scene || !doc.surfaces.surfaces.empty())) {
    // The byte size of a 1 by 1 canvas is the cost of one pixel. The limit is tested before the
    // allocation and before the sides are cast to signed integers.
    bool made = canvas_size_allowed(size[0], size[1], *model::canvas_byte_size(*base_format, 1, 1), editor.max_texture_side);
    if (made) {
      try {
        auto neutral = fill_neutral_canvas(*base_format, static_cast<std::int32_t>(size[0]),
                                           static_cast<std::int32_t>(size[1]));
        made = neutral.ok();
        if (made) canvas = std::move(*neutral);
      } catch (const std::bad_alloc&) {
        made = false;
      }
    }
    if (!made) {
      editor.initial_document_setup = std::move(taken);
      refuse_resolution(editor, size);
      return;
    }
  }

  // Remembered so that a failed import can cut off exactly the domains appended below.
  const std::size_t custom_before = doc.domains.custom.size();
  for (const SetupDomain& d : setup_domains(setup.domain_setup.value)) {
    doc.domains.custom.push_back(model::new_domain(model::SharedString(d.name), d.format, d.usage));
  }
  // Runs after each change to the domain list, here and in the rollback, because layers hold their
  // storages by domain index.
  sync_layer_domain_storages(doc);

  const std::size_t sets_before = doc.texture_sets.size();
  const std::size_t surfaces_before = doc.surfaces.surfaces.size();
  if (setup.scene) {
    const std::size_t surfaces_before = doc.surfaces.surfaces.size();
    // The scene stays in the record, which goes back whole when the import fails.
    Result<void, MeshPreparationError> outcome;
    with_live_surfaces(editor, [&](std::vector<model::LiveMeshSurface>& surfaces) {
      model::SurfaceImportTarget target{doc.domains, doc.texture_sets, surfaces, doc.surfaces.active_surface_idx,
                                        editor.placeholder};
      outcome = model::import_kept_scene_into_surfaces(target, *setup.scene);
    });
    if (!outcome) {
      // Undoes the append: with 2 custom domains before and 3 added, the list shrinks from 5 back
      // to 2, and the layers are then matched to it again.
      doc.domains.custom.resize(custom_before);
      sync_layer_domain_storages(doc);
      editor.initial_document_setup = std::move(taken);
      notify_error_text(editor, fmt::format("Could not import scene: {}", outcome.error().text()));
      return;
    }
    frame_setup_panels(editor);
    size_brush_to_surfaces(editor, surfaces_before);
  }

  // Covers all surfaces, including those that were there before the import. They are kept as
  // indices and later share one new texture set.
  std::vector<std::size_t> bare;
  for (std::size_t s = 0; s < doc.surfaces.surfaces.size(); ++s) {
    if (needs_texture_set(doc.surfaces.surfaces[s], doc.texture_sets)) bare.push_back(s);
  }
  // A domain index is one higher than its place in custom, hence the minus one below: base 1 is
  // custom[0]. Base 0 has no entry there and is left alone.
  const std::optional<model::Index> base = find_base_color_domain(doc.domains);
  // A document made from a model is painted at once, whether its surfaces got the base
  // texture set below or came with texture sets of their own.
  if ((!bare.empty() || setup.scene) && base && *base >= 1) doc.domains.custom[*base - 1].edit_enabled = true;
  // Comes before the base texture set is appended, so it visits just the sets that the import
  // brought.
  if (base) start_imported_colours_as_canvases(editor, sets_before, *base);
  if (!bare.empty()) {
    doc.texture_sets.push_back(
        base_texture_set(doc.domains, base, std::move(canvas), size, setup.texture_set_display_policy.value));
    const model::Index set = doc.texture_sets.size() - 1;
    for (std::size_t s : bare) doc.surfaces.surfaces[s].texture_set_idx = set;
  }
  // Applies to the whole document, so texture sets that existed before or came with the scene also
  // take the chosen display mode.
  for (model::TextureSet& set : doc.texture_sets) set.display_mode = setup.texture_set_display_policy.value;
  editor.history.note_unrecorded_import();
  notify_info(editor, "notification.setup.document_created");
  if (setup.scene) notify_surfaces_without_texture_coordinates(editor, surfaces_before);
}

// Also discards a pending setup together with its scene. The custom list ends with a single colour
// domain, whatever it held before.
void reset_domains_to_default(EditorState& editor) {
  editor.initial_document_setup.reset();
  auto& custom = editor.model.domains.custom;
  custom.clear();
  custom.push_back(model::new_domain("Color", CanvasFormat::ByteColor, DomainUsage::Color));
  sync_layer_domain_storages(editor.model);
  editor.history.note_unrecorded_import();
}

}  // namespace editor
}  // namespace orvel
