/*
 * Edits the layers of a texture set and keeps each layer's storages lined up with the document's
 * domains, storage i belonging to domain i. Property edits are recorded through scene_step, edits
 * that add, delete or rewrite a layer through a span entry, and a reorder through a record that
 * holds only indices. Adding and resizing make their canvases before the recorded step begins, so
 * a refused size leaves the model untouched. Code that inserts, removes or moves layers must also
 * correct active_layer_idx, which is a plain position in the list.
 */
#include "core/state/layer_actions.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <new>
#include <optional>
#include <unordered_set>
#include <utility>

#include "application/translation.h"
#include "core/model/canvas_storage.h"
#include "core/state/editor_state.h"
#include "core/state/layer_record.h"
#include "core/state/scene_record.h"
#include "layer_edit_support.h"

namespace orvel {

namespace {

void notify(EditorState& editor, std::string_view key, std::initializer_list<Placeholder> values = {}) {
  if (editor.notifications) editor.notifications->notify_info(core_text_or_key(key, values));
}

model::TextureSet* set_at(EditorState& editor, std::size_t t) {
  return t < editor.model.texture_sets.size() ? &editor.model.texture_sets[t] : nullptr;
}

// Null when either index is out of range. The pointer leads into the set's layer vector, so it
// must not be used after a layer is inserted or erased.
model::CanvasLayer* layer_at(EditorState& editor, std::size_t t, std::size_t l) {
  model::TextureSet* set = set_at(editor, t);
  return set && l < set->layers.size() ? &set->layers[l] : nullptr;
}

// A scene-recorded edit of layer `l` of set `t`: a missing layer changes nothing.
template <class Change>
bool layer_scene_step(EditorState& editor, std::string_view key, std::size_t t, std::size_t l, Change&& change) {
  // The result tells the caller whether the layer was there; rename_layer uses it to decide
  // whether to notify.
  return scene_step(editor, key, [&] {
    if (layer_at(editor, t, l) == nullptr) return false;
    change(editor.model.texture_sets[t]);
    return true;
  });
}

// A span-recorded edit: a span that names nothing changes nothing.
template <class Change>
void span_recorded(EditorState& editor, std::string_view key, std::size_t t, std::uint64_t start, std::uint64_t span,
                   std::uint64_t inserted, Change&& change) {
  // `span` layers from `start` are replaced by `inserted` layers: delete passes 1 and 0, add and
  // duplicate 0 and 1, resize 1 and 1. The entry has to be built before the change and pushed
  // after it.
  editor::layer_edit::SpanEntry entry(editor, key, t, start, span, inserted);
  if (!entry.valid()) return;
  change();
  entry.push();
}

std::uint64_t physical_memory_bytes() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long size = sysconf(_SC_PAGESIZE);
  // When the system gives no usable answer, the limit becomes so high that memory doesn't block a
  // canvas.
  if (pages <= 0 || size <= 0) return UINT64_MAX;
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(size);
}

}  // namespace

// bytes_per_texel_total is the sum over all canvases the layer will hold. At 4096 x 4096 and 20
// bytes that is 16777216 * 20 = 335544320 bytes, which needs a machine with at least twice as much
// memory.
bool canvas_size_allowed(std::int64_t width, std::int64_t height, std::uint64_t bytes_per_texel_total,
                         std::optional<std::uint32_t> max_side) {
  // Negative sides must go before the casts to unsigned below, and the upper bound lets callers
  // narrow the sides to int32 afterwards.
  if (width < 0 || height < 0 || width > INT32_MAX || height > INT32_MAX) return false;
  if (max_side && (width > *max_side || height > *max_side)) return false;
  std::uint64_t texels = 0, bytes = 0;
  if (__builtin_mul_overflow(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height), &texels)) {
    return false;
  }
  // An overflow counts as too large; the wrapped product could look small enough to pass.
  if (__builtin_mul_overflow(texels, bytes_per_texel_total, &bytes)) return false;
  // Canvases are written as they are made: more than the machine holds would be fatal.
  return bytes <= physical_memory_bytes() / 2;
}

// A trailing number is dropped and the first free one from 2 up is used: copying "Layer 3" while
// "Layer 2" and "Layer 3" exist gives "Layer 4", and "Sky" gives "Sky 2".
std::string duplicate_layer_name(const model::TextureSet& set, const std::string& name) {
  std::string base = name;
  // The second test keeps a name that ends in a space whole: all_of over no characters is true and
  // would cut the space off.
  if (const auto space = name.rfind(' '); space != std::string::npos && space + 1 < name.size()) {
    const bool digits = std::all_of(name.begin() + static_cast<std::ptrdiff_t>(space) + 1, name.end(),
                                    [](char c) { return c >= '0' && c <= '9'; });
    if (digits) base = name.substr(0, space);
  }
  std::unordered_set<std::string> taken;
  for (const auto& layer : set.layers) taken.insert(layer.name);
  for (std::uint64_t n = 2;; ++n) {
    std::string candidate = base + " " + std::to_string(n);
    if (!taken.contains(candidate)) return candidate;
  }
}

void sync_layer_storages(model::CanvasLayer& layer, const model::DomainContainer& domains) {
  const std::size_t count = domains.domain_count();
  // Grows or trims at the end only, so removing a domain from the middle must erase its own
  // storage before this runs.
  layer.domain_storages.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    model::CanvasStorage* canvas = layer.domain_storages[i].canvas_storage();
    const model::CanvasFormat format = domains.domain(i)->format;
    // Storages without a canvas have no format to convert, and a canvas already in the right
    // format is left untouched.
    if (canvas == nullptr || canvas->format() == format) continue;
    auto converted = model::convert_canvas_format(*canvas, format);
    // If the conversion fails, the canvas keeps its old contents and format.
    if (converted) *canvas = std::move(*converted);
  }
}

void sync_layer_domain_storages(model::Model& model) {
  for (auto& set : model.texture_sets) {
    for (auto& layer : set.layers) sync_layer_storages(layer, model.domains);
  }
}

namespace editor {

void activate_layer(EditorState& editor, std::size_t t, std::size_t l) {
  layer_scene_step(editor, "history.layer.activate", t, l, [&](model::TextureSet& set) { set.active_layer_idx = l; });
}

void set_layer_visibility(EditorState& editor, std::size_t t, std::size_t l, bool visible) {
  layer_scene_step(editor, "history.layer.set_visibility", t, l,
                   [&](model::TextureSet& set) { set.layers[l].visible = visible; });
}

void set_layer_opacity(EditorState& editor, std::size_t t, std::size_t l, float opacity) {
  // NaN stores 0: the comparison form keeps it out.
  const float clamped = opacity > 0.0f ? (opacity < 1.0f ? opacity : 1.0f) : 0.0f;
  layer_scene_step(editor, "history.layer.set_opacity", t, l,
                   [&](model::TextureSet& set) { set.layers[l].blend_factor = clamped; });
}

void set_layer_blend_mode(EditorState& editor, std::size_t t, std::size_t l, model::BlendMode mode) {
  layer_scene_step(editor, "history.layer.set_blend_mode", t, l,
                   [&](model::TextureSet& set) { set.layers[l].blend_mode = mode; });
}

void rename_layer(EditorState& editor, std::size_t t, std::size_t l, std::string name) {
  if (layer_scene_step(editor, "history.layer.rename", t, l, [&](model::TextureSet& set) { set.layers[l].name = name; }))
    notify(editor, "notification.layer.renamed", {{"name", name}});
}

// `to` is the layer's position in the finished list. Both indices are checked before the record is
// started.
void reposition_layer(EditorState& editor, std::size_t t, std::size_t from, std::size_t to) {
  if (from == to) return;
  model::TextureSet* set = set_at(editor, t);
  if (set == nullptr || from >= set->layers.size() || to >= set->layers.size()) return;
  // Taken before the index is corrected below, so that the record holds the active layer from
  // before the move.
  const std::optional<model::Index> saved_active = set->active_layer_idx;
  // The record holds only indices; its folder is all there is to write.
  RecordedChange entry(core_text_or_key("history.layer.reposition"),
                       [](const HistoryRecorder& r) -> Result<void, DocumentFileError> {
                         auto made = create_recorder_directory(r);
                         if (!made) return Err{made.error()};
                         return {};
                       });
  model::CanvasLayer moved = std::move(set->layers[from]);
  set->layers.erase(set->layers.begin() + static_cast<std::ptrdiff_t>(from));
  // The list is one shorter here, so `to` needs no correction: moving 0 to 2 in A B C D leaves B C
  // D, then gives B C A D.
  set->layers.insert(set->layers.begin() + static_cast<std::ptrdiff_t>(to), std::move(moved));
  // The same layer stays active. For a move from 0 to 2, active 0 becomes 2, 1 becomes 0, 2
  // becomes 1, and 3 stays.
  if (auto& a = set->active_layer_idx) {
    if (*a == from) {
      a = to;
    } else if (to <= *a && *a < from) {
      a = *a + 1;
    } else if (from < *a && *a <= to) {
      a = *a - 1;
    }
  }
  entry.finish(editor.history, [&](HistoryRecorder r) {
    // `to` comes before `from` because undoing the move takes the layer from `to` back to `from`.
    return std::make_unique<LayerOrderHistoryRecord>(std::move(r), saved_active, t, to, from);
  });
  notify(editor, "notification.layer.moved", {{"position", std::to_string(to + 1)}});
}

void delete_layer(EditorState& editor, std::size_t t, std::size_t l) {
  std::string name;
  bool done = false;
  span_recorded(editor, "history.layer.delete", t, l, 1, 0, [&] {
    model::TextureSet& set = editor.model.texture_sets[t];
    name = set.layers[l].name;
    set.layers.erase(set.layers.begin() + static_cast<std::ptrdiff_t>(l));
    // Deleting the active layer activates the one that slides into its place, or the new last one:
    // with four layers, deleting active 3 gives min(3, 2) = 2. An active layer further up moves
    // down by one, and an emptied set has none.
    if (auto& a = set.active_layer_idx) {
      if (*a == l) {
        a = set.layers.empty() ? std::nullopt : std::optional<model::Index>(std::min<std::size_t>(l, set.layers.size() - 1));
      } else if (*a > l) {
        a = *a - 1;
      }
    }
    done = true;
  });
  if (done) notify(editor, "notification.layer.deleted", {{"name", name}});
}

void duplicate_layer(EditorState& editor, std::size_t t, std::size_t l) {
  // l + 1 is used as a position below, and SIZE_MAX would wrap to 0.
  if (l == SIZE_MAX || layer_at(editor, t, l) == nullptr) return;
  std::string name;
  span_recorded(editor, "history.layer.duplicate", t, l + 1, 0, 1, [&] {
    model::TextureSet& set = editor.model.texture_sets[t];
    model::CanvasLayer copy = set.layers[l];  // storages deep-copied, pages included
    copy.name = duplicate_layer_name(set, set.layers[l].name);
    name = copy.name;
    set.layers.insert(set.layers.begin() + static_cast<std::ptrdiff_t>(l) + 1, std::move(copy));
    set.active_layer_idx = l + 1;
  });
  // The generated name ends in a number and so is never empty; an empty one here means the change
  // didn't run.
  if (!name.empty()) notify(editor, "notification.layer.duplicated", {{"name", name}});
}

// Kind 0 makes a canvas for each domain that isn't a layer mask. Any other kind makes byte-channel
// canvases for the layer-mask domains and gives the rest a constant.
void add_layer(EditorState& editor, std::size_t t, std::uint8_t kind) {
  model::TextureSet* set = set_at(editor, t);
  if (set == nullptr) return;
  // The new layer goes right after the active one, or to the end if none is active: with layer 1
  // active it lands at 2. An active index past the list stops the action.
  std::size_t at = set->layers.size();
  if (set->active_layer_idx) {
    if (*set->active_layer_idx >= set->layers.size()) return;
    at = static_cast<std::size_t>(*set->active_layer_idx) + 1;
  }
  const auto& domains = editor.model.domains;
  model::CanvasLayer layer;
  layer.name = "Layer " + std::to_string(set->layers.size() + 1);
  const auto ref = set->reference_resolution;
  // One zero side in the reference resolution makes both sides 1024.
  const std::int64_t width = ref[0] == 0 || ref[1] == 0 ? 1024 : ref[0];
  const std::int64_t height = ref[0] == 0 || ref[1] == 0 ? 1024 : ref[1];
  std::uint64_t bytes = 0;
  // Must count the same canvases as the allocation loop below, or the size check would judge the
  // wrong amount. A mask canvas of the other kinds counts as one byte per texel.
  for (std::size_t i = 0; i < domains.domain_count(); ++i) {
    const auto* d = domains.domain(i);
    const bool mask = d->usage == model::DomainUsage::LayerMask;
    if (kind == 0 ? !mask : mask) bytes += kind == 0 ? editor::layer_edit::texel_bytes(d->format) : 1;
  }
  if (!canvas_size_allowed(width, height, bytes, editor.max_texture_side)) {
    editor::layer_edit::refuse_size(editor, width, height);
    return;
  }
  layer.resolution = {static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)};
  // Gives the layer one storage per domain, which the loop below needs before it can index them.
  sync_layer_storages(layer, domains);
  try {
    for (std::size_t i = 0; i < domains.domain_count(); ++i) {
      const auto* d = domains.domain(i);
      const bool mask = d->usage == model::DomainUsage::LayerMask;
      auto& storage = layer.domain_storages[i];
      if (kind == 0) {
        // Moved, not copied: a copy would write every texel of a canvas nobody has touched. The
        // result is a temporary, so its value() moves where operator* would copy.
        if (!mask)
          storage = model::DomainStorage::canvas(
              model::allocate_canvas(d->format, layer.resolution[0], layer.resolution[1]).value());
      } else if (!mask) {
        storage = model::DomainStorage::constant({0.0f, 0.0f, 0.0f, 1.0f});
      } else {
        storage = model::DomainStorage::canvas(
            model::CanvasStorage{model::allocate_byte_channel_pages(layer.resolution[0], layer.resolution[1], 255).value()});
      }
    }
  } catch (const std::bad_alloc&) {
    editor::layer_edit::refuse_size(editor, layer.resolution[0], layer.resolution[1]);
    return;
  }
  // Copied because the layer itself is moved into the set before the notification is sent.
  std::string name = layer.name;
  span_recorded(editor, "history.layer.add", t, at, 0, 1, [&] {
    model::TextureSet& s = editor.model.texture_sets[t];
    s.layers.insert(s.layers.begin() + static_cast<std::ptrdiff_t>(at), std::move(layer));
    s.active_layer_idx = at;
  });
  notify(editor, "notification.layer.added", {{"name", name}});
}

void resize_layer(EditorState& editor, std::size_t t, std::size_t l, std::uint32_t width, std::uint32_t height) {
  model::CanvasLayer* layer = layer_at(editor, t, l);
  if (layer == nullptr) return;
  std::uint64_t bytes = 0;
  // Constant storages take no space per texel, so only canvases count toward the size.
  for (const auto& storage : layer->domain_storages) {
    if (const auto* c = storage.canvas_storage()) bytes += editor::layer_edit::texel_bytes(c->format());
  }
  // None where a canvas already has the size: it stays as it is.
  std::vector<std::optional<model::CanvasStorage>> resized;
  // The unsigned sides are widened to 64 bits for this check, so one above INT32_MAX is refused
  // before the casts to int32 below.
  bool ok = canvas_size_allowed(width, height, bytes, editor.max_texture_side);
  if (ok) {
    try {
      // Made before anything changes, so a refusal leaves the layer as it was.
      for (const auto& storage : layer->domain_storages) {
        const auto* c = storage.canvas_storage();
        if (c == nullptr) continue;
        if (c->width() == width && c->height() == height) {
          resized.emplace_back();
          continue;
        }
        auto r = model::resample_canvas_nearest(*c, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height));
        if (!r) {
          ok = false;
          break;
        }
        resized.emplace_back(std::move(*r));
      }
    } catch (const std::bad_alloc&) {
      ok = false;
    }
  }
  if (!ok) {
    editor::layer_edit::refuse_size(editor, width, height);
    return;
  }
  span_recorded(editor, "history.layer.resize", t, l, 1, 1, [&] {
    model::CanvasLayer& target = editor.model.texture_sets[t].layers[l];
    target.resolution = {static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)};
    std::size_t next = 0;
    // `resized` has one entry per canvas, in storage order, so `next` moves on only at a canvas.
    // For canvas, constant, canvas, the third storage takes resized[1].
    for (auto& storage : target.domain_storages) {
      if (auto* c = storage.canvas_storage()) {
        std::optional<model::CanvasStorage>& made = resized[next++];
        if (made) *c = std::move(*made);
      }
    }
  });
  notify(editor, "notification.layer.resized", {{"width", std::to_string(width)}, {"height", std::to_string(height)}});
}

}  // namespace editor

}  // namespace orvel
