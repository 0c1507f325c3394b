/*
 * Changes what a single layer holds: the storage of one domain, or the mask, which is storage 0.
 * The edits run through two helpers, storage_edit and mask_edit, which record the layer, apply the
 * caller's change, mark the texture set's display dirty and push the undo entry, in that order.
 * New canvases are allocated before a helper is called, so a refused size or exhausted memory
 * leaves both the layer and the undo list as they were. The helpers call the change at most once,
 * which is why callers may move a prepared canvas into the lambda.
 */
#include "core/state/layer_content_actions.h"

#include <algorithm>
#include <new>
#include <optional>
#include <variant>

#include "base/rounding.h"
#include "core/state/tool/paint_kernel.h"
#include "layer_edit_support.h"

namespace orvel::editor {

namespace {

using namespace layer_edit;

// A storage edit: the span entry is kept whenever the layer exists, even when the storage
// index names nothing.
template <class Change>
void storage_edit(EditorState& editor, std::string_view key, std::size_t t, std::size_t l, Change&& change) {
  // The constructor writes the old layer to history, so it has to run before the change. The entry
  // also counts as valid when that write failed: the edit then still goes ahead and push reports
  // the failure.
  SpanEntry entry(editor, key, t, l, 1, 1);
  if (!entry.valid()) return;
  change(editor.model.texture_sets[t].layers[l]);
  mark_texture_set_display_dirty(editor, t);
  entry.push();
}

// A mask edit: a layer without storages drops the entry and says nothing.
template <class Change>
void mask_edit(EditorState& editor, std::string_view key, std::string_view note, std::size_t t, std::size_t l,
               Change&& change) {
  SpanEntry entry(editor, key, t, l, 1, 1);
  // The emptiness test guards the index 0 below. Leaving before push is what drops the entry.
  if (!entry.valid() || editor.model.texture_sets[t].layers[l].domain_storages.empty()) return;
  change(editor.model.texture_sets[t].layers[l].domain_storages[0]);
  mark_texture_set_display_dirty(editor, t);
  entry.push();
  info(editor, note);
}

float clamp01(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }  // NaN gives 0

std::uint8_t inverted_byte(std::uint8_t c) {
  // Worked in 0..1 and scaled back: 200 becomes 1 - 200/255, about 0.2157, and then 55. Rounding
  // matters because the float product can land just under the whole number, where truncation would
  // lose one.
  return round_to<std::uint8_t>(clamp01(1.0f - static_cast<float>(c) / 255.0f) * 255.0f);
}

}  // namespace

void fill_canvas(model::CanvasStorage& canvas, const model::Color& color) {
  std::visit(
      [&](auto& data) {
        // Without pages there is no texel at [0][0] to use as the pattern below.
        if (data.width == 0 || data.height == 0 || data.pages.empty()) return;
        // Every texel takes what write_texel stores for the colour.
        write_texel(data, 0, 0, color);
        const auto texel = data.pages[0][0];
        // Whole pages are filled, without looking at width or height.
        for (auto& page : data.pages) std::fill(page.begin(), page.end(), texel);
      },
      canvas.value);
}

// Kind 1 gives a constant opaque black, a higher kind gives a canvas if the domain exists, and the
// rest gives a default storage. The old constant colour survives only for kFilledCanvasStorage.
void set_layer_domain_storage(EditorState& editor, std::size_t t, std::size_t l, std::size_t d, std::uint8_t kind) {
  const model::CanvasLayer* target = layer_at(editor, t, l);
  const model::Domain* domain = editor.model.domains.domain(d);
  const bool canvas = kind > 1 && domain != nullptr;
  // The new canvas is made before anything is recorded: running out of memory changes nothing.
  std::optional<model::CanvasStorage> blank;
  if (canvas && target && d < target->domain_storages.size()) {
    const std::int32_t w = target->resolution[0], h = target->resolution[1];
    if (!canvases_allowed(editor, w, h, texel_bytes(domain->format))) return;
    const bool made = allocated_or_refused(editor, w, h, [&] {
      auto allocated = model::allocate_canvas(domain->format, w, h);
      if (!allocated) throw std::bad_alloc();
      blank = std::move(*allocated);
    });
    if (!made) return;
    // Read now, while the old storage is still in place; storage_edit replaces it later. Null
    // means the storage is not a constant, and the canvas then stays blank.
    const model::Color* constant = target->domain_storages[d].constant_color();
    if (kind == static_cast<std::uint8_t>(kFilledCanvasStorage) && constant) fill_canvas(*blank, *constant);
  }
  storage_edit(editor, "history.layer.set_domain_storage", t, l, [&](model::CanvasLayer& layer) {
    // This return must come before blank is dereferenced: with d out of range no canvas was made
    // and blank is empty.
    if (d >= layer.domain_storages.size()) return;
    model::DomainStorage storage;
    if (kind == 1) {
      storage = model::DomainStorage::constant({0.0f, 0.0f, 0.0f, 1.0f});
    } else if (canvas) {
      storage = model::DomainStorage::canvas(std::move(*blank));
    }
    layer.domain_storages[d] = std::move(storage);
  });
}

void set_layer_domain_constant_color(EditorState& editor, std::size_t t, std::size_t l, std::size_t d,
                                     const model::Color& color) {
  storage_edit(editor, "history.layer.set_domain_constant_color", t, l, [&](model::CanvasLayer& layer) {
    if (d >= layer.domain_storages.size()) return;
    // Only a storage that is already constant takes the colour; a canvas or disabled storage is
    // left alone.
    if (layer.domain_storages[d].constant_color() != nullptr) layer.domain_storages[d] = model::DomainStorage::constant(color);
  });
}

// Keeps the kind of storage: a constant becomes another constant, a canvas has its texels
// overwritten, and a storage that is neither stays unchanged.
void fill_layer(EditorState& editor, std::size_t t, std::size_t l, std::size_t d, const model::Color& color) {
  storage_edit(editor, "history.layer.fill", t, l, [&](model::CanvasLayer& layer) {
    if (d >= layer.domain_storages.size()) return;
    model::DomainStorage& storage = layer.domain_storages[d];
    if (storage.constant_color() != nullptr) {
      storage = model::DomainStorage::constant(color);
      return;
    }
    if (model::CanvasStorage* canvas = storage.canvas_storage()) fill_canvas(*canvas, color);
  });
}

// Replaces storage 0 with a canvas of one grey value at the layer's resolution, in the format the
// mask domain asks for. A layer without storages is turned away before any allocation.
void add_layer_mask(EditorState& editor, std::size_t t, std::size_t l, float fill) {
  const model::CanvasFormat format = editor.model.domains.mask.format;
  const model::CanvasLayer* target = layer_at(editor, t, l);
  if (target == nullptr || target->domain_storages.empty()) return;
  const std::int32_t w = target->resolution[0], h = target->resolution[1];
  if (!canvases_allowed(editor, w, h, texel_bytes(format))) return;
  const float v = clamp01(fill);
  // Byte formats take b and float formats take v, both from the clamped fill: 0.2 gives v = 0.2
  // and b = 51.
  const std::uint8_t b = round_to<std::uint8_t>(v * 255.0f);
  // The mask is made before anything is recorded: running out of memory changes nothing.
  model::CanvasStorage canvas;
  const bool made = allocated_or_refused(editor, w, h, [&] {
    std::optional<model::CanvasStorage> blank;
    switch (format) {
      case model::CanvasFormat::ByteColor:
        // The multiplication copies b into the three low bytes and the OR sets the top byte to
        // 255: b = 0x33 gives 0xFF333333.
        if (auto p = model::allocate_byte_color_pages(w, h, std::uint32_t{b} * 0x010101u | 0xFF000000u)) {
          blank.emplace();
          blank->value = std::move(*p);
        }
        break;
      case model::CanvasFormat::FloatColor:
        if (auto p = model::allocate_float_color_pages(w, h, {v, v, v, 1.0f})) {
          blank.emplace();
          blank->value = std::move(*p);
        }
        break;
      case model::CanvasFormat::ByteChannel:
        if (auto p = model::allocate_byte_channel_pages(w, h, b)) {
          blank.emplace();
          blank->value = std::move(*p);
        }
        break;
      default:
        if (auto p = model::allocate_canvas(format, w, h)) {
          blank.emplace(std::move(*p));
          // A format that reaches this default has to be held as R32F, since std::get throws
          // std::bad_variant_access for another alternative, and allocated_or_refused catches only
          // std::bad_alloc.
          for (auto& page : std::get<model::CanvasStorage::R32F>(blank->value).pages) std::fill(page.begin(), page.end(), v);
        }
        break;
    }
    // An allocator that returned nothing is turned into the exception allocated_or_refused
    // handles, so both ways of running out of memory end in the same refusal.
    if (!blank) throw std::bad_alloc();
    canvas = std::move(*blank);
  });
  if (!made) return;
  mask_edit(editor, "history.layer.add_mask", "notification.layer.mask_added", t, l,
            [&](model::DomainStorage& mask) { mask = model::DomainStorage::canvas(std::move(canvas)); });
}

void invert_layer_mask(EditorState& editor, std::size_t t, std::size_t l) {
  mask_edit(editor, "history.layer.invert_mask", "notification.layer.mask_inverted", t, l,
            [](model::DomainStorage& mask) {
              if (const model::Color* c = mask.constant_color()) {
                // Only red is read and then spread over the three colour channels with alpha 1, so
                // a constant of red 0.25 becomes grey 0.75.
                const float r = 1.0f - c->r;
                mask = model::DomainStorage::constant({r, r, r, 1.0f});
                return;
              }
              model::CanvasStorage* canvas = mask.canvas_storage();
              if (canvas == nullptr) return;
              std::visit(
                  [](auto& data) {
                    for (auto& page : data.pages) {
                      for (auto& texel : page) {
                        using T = std::remove_cvref_t<decltype(texel)>;
                        if constexpr (std::is_same_v<T, model::Rgba8Texel>) {
                          // Alpha is kept, so inverting twice gives the original texel back.
                          texel = {inverted_byte(texel.r), inverted_byte(texel.g), inverted_byte(texel.b), texel.a};
                        } else if constexpr (std::is_same_v<T, model::Rgba32FTexel>) {
                          // Float texels are not clamped: 1.5 becomes -0.5, and a second inversion
                          // can still bring it back.
                          texel = {1.0f - texel.r, 1.0f - texel.g, 1.0f - texel.b, texel.a};
                        } else if constexpr (std::is_same_v<T, std::uint8_t>) {
                          texel = inverted_byte(texel);
                        } else {
                          texel = 1.0f - texel;
                        }
                      }
                    }
                  },
                  canvas->value);
            });
}

void clear_layer_mask(EditorState& editor, std::size_t t, std::size_t l) {
  // The mask is disabled rather than filled with white; merge_layer_pair reads a disabled mask on
  // the upper layer as weight 1 everywhere.
  mask_edit(editor, "history.layer.clear_mask", "notification.layer.mask_cleared", t, l,
            [](model::DomainStorage& mask) { mask = model::DomainStorage::disabled(); });
}

}  // namespace orvel::editor
