/*
 * Puts an asset to the use the user picked: a slot of the selected tool, the environment, a
 * reference image or a new layer. use_asset turns the usage number into one of four helpers; the
 * three that need pixels get them from load_asset_image, which goes through the image cache and
 * returns null if there is no image. The helpers give up quietly when a target or image is
 * missing, except that an unacceptable layer size is reported. Of these uses, the new layer is the
 * one that opens a history entry here.
 */
#include "core/state/use_asset_action.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <utility>
#include <vector>

#include "application/translation.h"
#include "core/model/canvas_storage.h"
#include "core/model/reference_layout.h"
#include "core/state/asset/asset_manager.h"
#include "core/state/document_setup_actions.h"
#include "core/state/editor_state.h"
#include "core/state/layer_actions.h"
#include "core/state/layer_record.h"
#include "core/state/reference_actions.h"
#include "core/state/tool/paint_kernel.h"
#include "core/state/tool_preset.h"
#include "core/state/viewport/environment_map.h"
#include "layer_edit_support.h"
#include "surface_action_support.h"

namespace orvel {

namespace {

// Holds the preset's write guard for the whole edit, as both the slot and the kernel inside the
// preset change.
void use_as_tool_slot(EditorState& editor, const AssetEntry& asset, AssetUsage usage) {
  if (!editor.selected_tool) return;
  auto guard = editor.selected_tool->write();
  if (!guard) return;
  ToolState& tool = (*guard)->tool;
  AssetSlots* slots = asset_slots(tool);
  if (slots == nullptr) return;
  // The cast goes by number, so the four usages that use_asset sends here must have the same
  // values as their slot kinds.
  slots->set_slot(static_cast<AssetSlotKind>(usage), asset);
  if (usage != AssetUsage::PaintColor) return;
  // An image in the paint colour slot is meant to be painted with.
  auto take_image = [](SurfacePaintKernel& kernel, PaintColorSource source) {
    // A source other than the active colour was already chosen for this tool and is kept.
    if (kernel.paint_color_source.value == PaintColorSource::ActiveColor) kernel.paint_color_source.value = source;
  };
  // Tools in neither list get the asset in their slot but keep their kernel as it is.
  std::visit(
      [&](auto& state) {
        using T = std::remove_cvref_t<decltype(state)>;
        if constexpr (std::is_same_v<T, BrushSettings> || std::is_same_v<T, StampTool> ||
                      std::is_same_v<T, DecalTool>) {
          take_image(state.kernel, PaintColorSource::Image);
        } else if constexpr (std::is_same_v<T, GradientTool> || std::is_same_v<T, ShapeClipTool>) {
          take_image(state.kernel, static_cast<PaintColorSource>(2));
        }
      },
      tool.value);
}

// Lets the environment builder read an asset image through its own interface, without copying
// texels. It keeps a reference, so the image must outlive it; below, the shared pointer holds the
// image during the build.
class AssetEnvironmentImage final : public EnvironmentImage {
 public:
  explicit AssetEnvironmentImage(const AssetImage& image) : image_(image) {}
  std::uint32_t width() const override { return image_.width; }
  std::uint32_t height() const override { return image_.height; }
  std::array<float, 4> pixel(std::uint32_t x, std::uint32_t y) const override { return image_.texel_rgba(x, y); }

 private:
  const AssetImage& image_;
};

void use_as_environment(EditorState& editor, const AssetEntry& asset) {
  const SharedAssetImage image = load_asset_image(*editor.asset_manager, asset);
  // Images without HDR texels do not replace the environment.
  if (image && std::holds_alternative<AssetImage::HdrTexels>(image->texels)) {
    IblSettings settings;
    settings.mip_mode = 0;
    settings.prefiltered_size = 256;
    settings.sample_count = 512;
    settings.blur_sigma = 5.0f;
    EnvironmentMap environment = build_environment_cubemap(AssetEnvironmentImage(*image), settings);
    // An image too small for a cube face keeps the current environment.
    if (environment.face_size > 0) {
      editor.environment = std::move(environment);  // releases the old GPU objects
      // The flag is cleared together with the swap, since it spoke for the map that was just
      // replaced.
      editor.ibl_ready = false;
    }
  }
  // Runs whether or not a new map was built, so choosing an asset that cannot serve still shows
  // the current environment in the 3D panels.
  for (model::Panel& panel : editor.model.layout.panels) {
    if (panel.content == model::ViewportSceneContent::Scene3d) {
      panel.settings_3d.background.value = model::Background3d::Environment;
    }
  }
}

void use_as_reference(EditorState& editor, const AssetEntry& asset) {
  const SharedAssetImage image = load_asset_image(*editor.asset_manager, asset);
  if (!image) return;
  model::ImageReference reference;
  reference.name = asset.name;
  // Widening one side first makes the product a size_t, so it is not cut to 32 bits. The loops
  // then fill row by row from row 0.
  reference.pixels.reserve(std::size_t{image->width} * image->height);
  for (std::uint32_t y = 0; y < image->height; ++y) {
    for (std::uint32_t x = 0; x < image->width; ++x) reference.pixels.push_back(reference_pixel(image->texel_rgba(x, y)));
  }
  reference.resolution = {image->width, image->height};
  model::add_reference_image(editor.model.references, std::move(reference));
  show_reference_board(editor);
  // The new image is taken to be the last in the list, so this must follow add_reference_image
  // directly.
  focus_reference_board(editor, editor.model.references.images.size() - 1);
}

// The image texel nearest to a canvas texel centre: canvas row 0 takes the image's bottom row.
std::uint32_t source_index(std::uint64_t i, std::uint64_t canvas_side, std::uint32_t image_side, bool flip) {
  // For a canvas of 4 and an image of 2, i = 1 gives t = 0.375 and 0.375 * 2 - 0.5 = 0.25, which
  // rounds to 0; i = 2 gives 0.75 and so 1. With flip, i = 0 has t = 0.875 and takes 1. The clamp
  // catches rounding at the edges. image_side must not be 0, or image_side - 1 would wrap.
  double t = (static_cast<double>(i) + 0.5) / static_cast<double>(canvas_side);
  if (flip) t = 1.0 - t;
  const double at = std::round(t * image_side - 0.5);
  return static_cast<std::uint32_t>(std::clamp(at, 0.0, static_cast<double>(image_side - 1)));
}

void fill_from_image(model::CanvasStorage& canvas, const AssetImage& image) {
  std::visit(
      [&](auto& data) {
        // The column mapping is the same for each row, so it is worked out once; the row mapping
        // needs one call per row.
        std::vector<std::uint32_t> columns(data.width);
        for (std::uint64_t x = 0; x < data.width; ++x) columns[x] = source_index(x, data.width, image.width, false);
        for (std::uint64_t y = 0; y < data.height; ++y) {
          const std::uint32_t row = source_index(y, data.height, image.height, true);
          for (std::uint64_t x = 0; x < data.width; ++x) {
            const auto c = image.texel_rgba(columns[x], row);
            write_texel(data, static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), {c[0], c[1], c[2], c[3]});
          }
        }
      },
      canvas.value);
}

// Adds a layer filled from the image to the active surface's texture set. Everything that can
// refuse is done on a local layer first, so an early return leaves the document untouched.
void use_as_new_layer(EditorState& editor, const AssetEntry& asset) {
  const SharedAssetImage image = load_asset_image(*editor.asset_manager, asset);
  // An image without texels has nothing to fill the layer with.
  if (!image || image->width == 0 || image->height == 0) return;
  model::Model& doc = editor.model;
  const auto& active = doc.surfaces.active_surface_idx;
  if (!active || *active >= doc.surfaces.surfaces.size()) return;
  const auto& set_idx = doc.surfaces.surfaces[*active].texture_set_idx;
  if (!set_idx || *set_idx >= doc.texture_sets.size()) return;
  const std::size_t t = *set_idx;
  const std::size_t n = doc.texture_sets[t].layers.size();

  // The image goes into the base colour domain, and that domain's format decides the canvas type.
  const std::optional<model::Index> base = find_base_color_domain(doc.domains);
  if (!base) return;
  const model::CanvasFormat format = doc.domains.domain(*base)->format;
  const auto size = doc.texture_sets[t].reference_resolution;
  // The size is checked before allocating. The byte size of a 1 by 1 canvas serves as the bytes
  // per texel.
  if (!canvas_size_allowed(size[0], size[1], *model::canvas_byte_size(format, 1, 1), editor.max_texture_side)) {
    editor::layer_edit::refuse_size(editor, size[0], size[1]);
    return;
  }
  model::CanvasLayer layer = default_canvas_layer();
  // The number comes from the layer count, so the fourth layer is "Layer 4"; existing names are
  // not looked at.
  layer.name = "Layer " + std::to_string(n + 1);
  layer.resolution = {static_cast<std::int32_t>(size[0]), static_cast<std::int32_t>(size[1])};
  // Must come before the write to domain_storages[*base] below, which needs the layer's storages
  // to match the domains.
  sync_layer_storages(layer, doc.domains);
  // Running out of memory, in the canvas or while filling it, is reported like a refused size
  // instead of ending the program.
  try {
    auto canvas = model::allocate_canvas(format, layer.resolution[0], layer.resolution[1]);
    if (!canvas) return;
    fill_from_image(*canvas, *image);
    layer.domain_storages[*base] = model::DomainStorage::canvas(std::move(*canvas));
  } catch (const std::bad_alloc&) {
    editor::layer_edit::refuse_size(editor, size[0], size[1]);
    return;
  }

  // Recorded once nothing can stop the action, so that no record folder is left behind.
  editor::layer_edit::SpanEntry entry(editor, "history.layer.add", t, n, 0, 1);
  model::TextureSet& set = doc.texture_sets[t];
  set.layers.push_back(std::move(layer));
  // n is the layer count from before the push, so it is the index of the new layer.
  set.active_layer_idx = n;
  entry.push();
}

}  // namespace

// Null means there is nothing to load: a Toml asset holds no image, and an asset may have no file.
// Callers must test the result.
SharedAssetImage load_asset_image(AssetManager& assets, const AssetEntry& asset) {
  if (asset.kind == AssetKind::Toml) return nullptr;
  const std::optional<PersistentFile> file = assets.asset_file(asset);
  if (!file) return nullptr;
  return assets.image_cache.get_or_load(asset, *file);
}

// Plain starting values; use_as_new_layer replaces the name and the resolution afterwards.
model::CanvasLayer default_canvas_layer() {
  model::CanvasLayer layer;
  layer.name = "Layer";
  layer.resolution = {512, 512};
  layer.blend_factor = 1.0f;
  layer.visible = true;
  layer.blend_mode = model::BlendMode::Mix;
  layer.alpha_lock = false;
  return layer;
}

namespace editor {

void use_asset(EditorState& editor, const AssetEntry& asset, std::uint8_t usage) {
  // A number that matches no usage falls through without effect.
  switch (static_cast<AssetUsage>(usage)) {
    case AssetUsage::PaintColor:
    case AssetUsage::BrushAlpha:
    case AssetUsage::StencilInfluence:
    case AssetUsage::TriplanarInfluence:
      use_as_tool_slot(editor, asset, static_cast<AssetUsage>(usage));
      break;
    case AssetUsage::ViewportHdri:
      use_as_environment(editor, asset);
      break;
    case AssetUsage::ImageReference:
      use_as_reference(editor, asset);
      break;
    case AssetUsage::NewLayer:
      use_as_new_layer(editor, asset);
      break;
  }
}

void clear_tool_asset_slot(EditorState& editor, std::uint8_t slot) {
  // The slot comes in as a plain number, so it is checked against the highest slot kind before the
  // cast.
  if (slot > static_cast<std::uint8_t>(AssetSlotKind::TriplanarInfluence) || !editor.selected_tool) return;
  auto guard = editor.selected_tool->write();
  if (!guard) return;
  if (AssetSlots* slots = asset_slots((*guard)->tool)) slots->set_slot(static_cast<AssetSlotKind>(slot), std::nullopt);
}

}  // namespace editor
}  // namespace orvel
