/*
 * Moves pictures between image files and the storage of one layer domain. An import loads the
 * image, checks the target, allocates a canvas if the storage is not already one of the domain's
 * format, records the layer, and then lets sample_image_into_canvas overwrite the texels. An
 * export goes the other way through image_of, which turns a constant or a canvas into a float
 * image. Both directions flip the rows, because canvas row 0 corresponds to the bottom row of the
 * image. Allocation comes before recording, so a failure there changes nothing.
 */
#include "core/state/layer_image_actions.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <cmath>
#include <new>
#include <type_traits>
#include <variant>

#include "base/huge_pages.h"
#include "core/state/surface_actions.h"
#include "core/state/tool/paint_kernel.h"
#include "core/state/viewport/layer_sampling.h"
#include "dedadida/image_load.h"
#include "dedadida/image_write.h"
#include "layer_edit_support.h"

namespace orvel {

namespace {

using namespace editor::layer_edit;

// True for the formats import premultiplies; for the others, colour is stored without being scaled
// by alpha.
bool colour_format(model::CanvasFormat f) {
  return f == model::CanvasFormat::ByteColor || f == model::CanvasFormat::FloatColor;
}

// Maps a position t in 0..1 to the index whose centre is closest. With size 4, t = 0.9 gives
// round(3.1) = 3, and t = 1 gives round(3.5) = 4, which is capped to 3. The negated test sends
// negatives and NaN to 0 before the unsigned cast. Size must be at least 1, or size - 1 wraps.
std::uint64_t nearest(float t, std::uint64_t size) {
  const float i = std::round(t * static_cast<float>(size) - 0.5f);
  if (!(i > 0.0f)) return 0;
  return std::min<std::uint64_t>(static_cast<std::uint64_t>(i), size - 1);
}

// The caller must have checked d against the layer's storages, as it is used as an index here.
bool needs_new_canvas(const model::CanvasLayer& layer, std::size_t d, model::CanvasFormat format) {
  const model::CanvasStorage* canvas = layer.domain_storages[d].canvas_storage();
  return canvas == nullptr || canvas->format() != format;
}

// A blank canvas of `format` at the layer's size into `blank` when storage `d` is not one
// already; false, after telling so, when there is no memory for it.
bool new_canvas_or_refused(EditorState& editor, const model::CanvasLayer& layer, std::size_t d,
                           model::CanvasFormat format, std::optional<model::CanvasStorage>& blank) {
  // True with blank left empty means the existing canvas is to be reused, which is how
  // prepare_canvas reads it.
  if (!needs_new_canvas(layer, d, format)) return true;
  const std::int32_t w = layer.resolution[0], h = layer.resolution[1];
  return allocated_or_refused(editor, w, h, [&] {
    auto made = model::allocate_canvas(format, w, h);
    // A missing result becomes the exception that allocated_or_refused turns into a message and
    // false.
    if (!made) throw std::bad_alloc();
    blank.emplace(std::move(*made));
  });
}

// Storage `d` of the layer as the canvas to write: `blank` put in first when there is one.
model::CanvasStorage& prepare_canvas(model::CanvasLayer& layer, std::size_t d,
                                     std::optional<model::CanvasStorage> blank) {
  model::DomainStorage& storage = layer.domain_storages[d];
  if (blank) storage = model::DomainStorage::canvas(std::move(*blank));
  // Relies on new_canvas_or_refused having run for the same storage: when blank is empty, the
  // storage must already hold a canvas, or this dereferences null.
  return *storage.canvas_storage();
}

// Gives nothing for a storage that is neither constant nor canvas, or when a side is below 1;
// export_layer_image reports that as a failed export.
std::optional<LoadedImage> image_of(const model::CanvasLayer& layer, const model::DomainStorage& storage) {
  if (const model::Color* c = storage.constant_color()) {
    // Resolution is signed, so this has to precede the casts: a negative side would turn into a
    // huge unsigned one.
    if (layer.resolution[0] < 1 || layer.resolution[1] < 1) return std::nullopt;
    const auto w = static_cast<std::uint32_t>(layer.resolution[0]), h = static_cast<std::uint32_t>(layer.resolution[1]);
    return LoadedImage({}, std::vector<Vec4>(std::size_t{w} * h, Vec4{c->r, c->g, c->b, c->a}), w, h);
  }
  const model::CanvasStorage* canvas = storage.canvas_storage();
  if (canvas == nullptr || canvas->width() < 1 || canvas->height() < 1) return std::nullopt;
  // LoadedImage keeps its sides in 32 bits; a larger canvas would be cut short by the casts at the
  // end.
  if (canvas->width() > UINT32_MAX || canvas->height() > UINT32_MAX) return std::nullopt;
  const std::uint64_t w = canvas->width(), h = canvas->height();
  std::vector<Vec4> pixels(w * h);
  for (std::uint64_t r = 0; r < h; ++r) {
    for (std::uint64_t x = 0; x < w; ++x) {
      // Flips the rows: with h = 4, image row 0 reads canvas row 3 and image row 3 reads canvas
      // row 0.
      const model::Color c = canvas_texel_color(*canvas, x, h - 1 - r);
      pixels[r * w + x] = {c.r, c.g, c.b, c.a};
    }
  }
  return LoadedImage({}, std::move(pixels), static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h));
}

}  // namespace

// Stretches the image over the whole canvas by nearest pixel, ignoring aspect ratio, and
// overwrites the old texels. The canvas keeps its size and format, and an empty image or canvas is
// left without effect.
void sample_image_into_canvas(const LoadedImage& image, model::CanvasStorage& canvas, bool premultiply) {
  const std::uint64_t W = canvas.width(), H = canvas.height();
  const std::uint64_t w = image.width, h = image.height;
  if (W == 0 || H == 0 || w == 0 || h == 0) return;
  // The image column each canvas column takes its texel from, the same for every row.
  std::vector<std::uint64_t> columns;
  reserve_fresh(columns, W);
  for (std::uint64_t x = 0; x < W; ++x) {
    // Samples at the centre of the canvas column: for 4 columns over an 8 pixel wide image the
    // columns are 1, 3, 5 and 7.
    columns.push_back(nearest((static_cast<float>(x) + 0.5f) / static_cast<float>(W), w));
  }
  std::visit(
      [&](auto& data) {
        using Texel = typename std::remove_cvref_t<decltype(data)>::texel_type;
        // Each image pixel is converted once; a canvas texel is then a copy of the one it
        // takes. Pixels the image lacks read as opaque black.
        const std::uint64_t pixels = w * h;
        std::vector<Texel> converted;
        reserve_fresh(converted, pixels);
        converted.resize(pixels);
        // The image may hold fewer texels than width times height; known bounds the reads in the
        // loop below.
        const std::uint64_t known = std::min<std::uint64_t>(pixels, image.texel_count());
        tbb::parallel_for(tbb::blocked_range<std::uint64_t>(0, pixels), [&](const tbb::blocked_range<std::uint64_t>& r) {
          for (std::uint64_t i = r.begin(); i < r.end(); ++i) {
            Vec4 p = i < known ? image.texel(i) : Vec4{0, 0, 0, 1};
            // Multiplied while still in float, before conversion to the stored type, so rounding
            // happens once: (1, 0.5, 0, 0.5) becomes (0.5, 0.25, 0, 0.5).
            if (premultiply) p = {p.x * p.w, p.y * p.w, p.z * p.w, p.w};
            converted[i] = stored_texel<Texel>({p.x, p.y, p.z, p.w});
          }
        });
        // Rows apart: every texel is written once, from the image alone.
        tbb::parallel_for(tbb::blocked_range<std::uint64_t>(0, H), [&](const tbb::blocked_range<std::uint64_t>& rows) {
          for (std::uint64_t y = rows.begin(); y < rows.end(); ++y) {
            // Subtracting from 1 flips the rows: with H = 4 and a 4 row image, y = 0 gives t =
            // 0.875 and image row 3. The first parallel_for has finished by now, so converted is
            // only read from here on.
            const float t = 1.0f - (static_cast<float>(y) + 0.5f) / static_cast<float>(H);
            const Texel* source = converted.data() + w * nearest(t, h);
            // A canvas row may come as several runs, each starting at column x; hence columns is
            // indexed by x + k and out by k alone.
            model::for_each_row_run(data, y, [&](Texel* out, std::uint64_t x, std::uint64_t n) {
              for (std::uint64_t k = 0; k < n; ++k) out[k] = source[columns[x + k]];
            });
          }
        });
      },
      canvas.value);
}

namespace editor {

// Decoding comes first and its failure is reported with the file name; the target layer and
// storage are checked only afterwards, in import_loaded_image_to_layer.
void import_image_to_layer(EditorState& editor, std::size_t t, std::size_t l, std::size_t d,
                           const PersistentFile& file) {
  const model::Domain* domain = editor.model.domains.domain(d);
  if (domain == nullptr) return;
  // Read as decoded: each pixel becomes a float only as it is stored.
  auto image = load_texture_image_file(file);
  if (!image) {
    error(editor, "notification.import.image_failed",
          {{"name", notification_file_name(file)}, {"error", std::string(image_load_error_name(image.error()))}});
    return;
  }
  import_loaded_image_to_layer(editor, t, l, d, notification_file_name(file), *image);
}

void import_loaded_image_to_layer(EditorState& editor, std::size_t t, std::size_t l, std::size_t d,
                                  const std::string& name, const LoadedImage& image) {
  const model::Domain* domain = editor.model.domains.domain(d);
  if (domain == nullptr) return;
  const model::CanvasFormat format = domain->format;
  const model::CanvasLayer* target = layer_at(editor, t, l);
  if (target == nullptr || d >= target->domain_storages.size()) return;
  // Told before anything changes: an empty image replaces no storage.
  if (image.width == 0 || image.height == 0) {
    error(editor, "notification.import.image_zero_size", {{"name", name}});
    return;
  }
  // The size limit is asked only when a canvas has to be allocated; an existing one of the right
  // format is overwritten in place.
  if (needs_new_canvas(*target, d, format) &&
      !canvases_allowed(editor, target->resolution[0], target->resolution[1], texel_bytes(format))) {
    return;
  }
  // A new canvas is made before anything is recorded: running out of memory changes nothing.
  std::optional<model::CanvasStorage> blank;
  if (!new_canvas_or_refused(editor, *target, d, format, blank)) return;
  // Must come before prepare_canvas, which may already replace the storage: the entry has to
  // capture the layer's old content.
  SpanEntry entry(editor, "history.import.image_to_layer", t, l, 1, 1);
  model::CanvasLayer& layer = editor.model.texture_sets[t].layers[l];
  model::CanvasStorage& canvas = prepare_canvas(layer, d, std::move(blank));
  // Colour is multiplied by alpha only for the colour formats, and not a second time when the
  // image is already premultiplied.
  sample_image_into_canvas(image, canvas, colour_format(format) && !image.premultiplied);
  mark_texture_set_display_dirty(editor, t);
  entry.push();
  info(editor, "notification.import.image_imported");
}

// Finds its target through the active surface, that surface's texture set and the set's active
// layer. It returns without a message if a link is missing, the image cannot be loaded or is
// empty, or the size is not allowed.
void import_image_to_active_layer(EditorState& editor, std::size_t d, const PersistentFile& file) {
  const model::Domain* domain = editor.model.domains.domain(d);
  if (domain == nullptr) return;
  const model::CanvasFormat format = domain->format;
  auto image = load_texture_image_file(file);
  if (!image) return;
  const auto& surfaces = editor.model.surfaces;
  if (!surfaces.active_surface_idx || *surfaces.active_surface_idx >= surfaces.surfaces.size()) return;
  const auto& set_idx = surfaces.surfaces[*surfaces.active_surface_idx].texture_set_idx;
  if (!set_idx) return;
  model::TextureSet* set = set_at(editor, *set_idx);
  if (set == nullptr || !set->active_layer_idx || *set->active_layer_idx >= set->layers.size()) return;
  model::CanvasLayer& layer = set->layers[*set->active_layer_idx];
  if (d >= layer.domain_storages.size()) return;
  if (image->width == 0 || image->height == 0) return;
  if (needs_new_canvas(layer, d, format) &&
      !canvas_size_allowed(layer.resolution[0], layer.resolution[1], texel_bytes(format), editor.max_texture_side)) {
    return;
  }
  std::optional<model::CanvasStorage> blank;
  // Unlike the checks above, running out of memory here is told to the user.
  if (!new_canvas_or_refused(editor, layer, d, format, blank)) return;
  const std::size_t l = *set->active_layer_idx;
  SpanEntry entry(editor, "history.import.image_to_layer", *set_idx, l, 1, 1);
  // The entry above has already recorded the layer, so prepare_canvas may now swap the new canvas
  // in.
  sample_image_into_canvas(*image, prepare_canvas(editor.model.texture_sets[*set_idx].layers[l], d, std::move(blank)),
                           colour_format(format));
  mark_texture_set_display_dirty(editor, *set_idx);
  entry.push();
}

void export_layer_image(EditorState& editor, std::size_t t, std::size_t l, std::size_t d,
                        const PersistentFile& file) {
  const model::CanvasLayer* layer = layer_at(editor, t, l);
  std::optional<LoadedImage> image;
  if (layer != nullptr && d < layer->domain_storages.size()) image = image_of(*layer, layer->domain_storages[d]);
  if (!image) {
    error(editor, "notification.export.image_export_failed");
    return;
  }
  image->name = file.path().lexically_normal().string();
  const model::Domain* domain = editor.model.domains.domain(d);
  // Float domains are written with high depth so the file keeps more than 8 bits a channel; an
  // unknown domain falls back to the ordinary depth.
  const bool high_depth = domain != nullptr && (domain->format == model::CanvasFormat::FloatColor ||
                                                domain->format == model::CanvasFormat::FloatChannel);
  if (!write_image_file(*image, file, ImageFormat::Png, high_depth).ok()) {
    error(editor, "notification.export.image_export_failed");
    return;
  }
  info(editor, "notification.export.image_exported");
  // Set only once the file has been written, so a failed export leaves the earlier value in place.
  editor.pending_shared_file = file;
}

}  // namespace editor
}  // namespace orvel
