/*
 * Combines neighbouring layers into one, either by flattening a run of layers through the layer
 * sampler or by merging two layers storage by storage. The editor actions at the end check the
 * size limits, build the combined layer aside, and only then record the span, swap the result in
 * and erase the layers it replaces. Because the combining functions work on const layers and throw
 * std::bad_alloc, the actions can refuse with the model untouched. Pair merging streams texels in
 * fixed steps: load turns them into float colours, the step combines them, and save converts them
 * to the output format.
 */
#include "core/state/layer_merge.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <array>
#include <new>
#include <optional>
#include <variant>

#include "core/state/tool/paint_kernel.h"
#include "core/state/viewport/layer_sampling.h"
#include "layer_edit_support.h"
#include "mathlib/blend.h"

namespace orvel {

namespace {

using model::CanvasFormat;
using model::CanvasLayer;
using model::CanvasStorage;
using model::Color;
using model::DomainStorage;

// Texels handled per step; every page holds a whole number of steps, so a step never
// crosses a page.
constexpr std::uint64_t kStep = 256;

// Texels through the model's texel colours, so a merge rounds bytes as every other writer does.
template <class Texel>
Rgba rgba_of(const Texel& t) {
  const Color c = model::texel_color(t);
  return {c.r, c.g, c.b, c.a};
}
template <class Texel>
void store(Texel& t, const Rgba& c) {
  t = model::stored_texel<Texel>(Color{c.r, c.g, c.b, c.a});
}

// f(first texel, texel count, scratch) over [0, n) in steps, the steps spread over the
// shared pool; each step writes its own texels only. Scratch is four step-sized buffers per
// task, on the stack.
using Scratch = std::array<std::array<Rgba, kStep>, 4>;
// The step count is rounded up: n = 600 gives 3 steps, the last with 88 texels. The grain of 64
// keeps ranges of 64 steps or fewer from being split further.
template <class F>
void for_each_step(std::uint64_t n, F&& f) {
  const std::uint64_t steps = (n + kStep - 1) / kStep;
  tbb::parallel_for(tbb::blocked_range<std::uint64_t>(0, steps, 64), [&](const auto& range) {
    // Shared by all steps of the range and not cleared between them, so f has to write a buffer
    // before reading it.
    Scratch scratch;
    for (std::uint64_t s = range.begin(); s < range.end(); ++s) {
      const std::uint64_t i = s * kStep;
      f(i, static_cast<std::size_t>(std::min(kStep, n - i)), scratch);
    }
  });
}

// Where one input of the per-texel merge comes from: a canvas of the merged size, or one
// value everywhere.
struct Input {
  // Borrowed, not owned: the source storage or the held copy it points to must outlive the input.
  // Null means value applies to all texels.
  const CanvasStorage* canvas = nullptr;
  Rgba value;
};

// Texels [start, start + n) of the input as colours.
void load(const Input& in, std::uint64_t start, std::size_t n, Rgba* out) {
  if (in.canvas == nullptr) {
    std::fill_n(out, n, in.value);
    return;
  }
  std::visit(
      [&](const auto& data) {
        using Texel = typename std::remove_cvref_t<decltype(data)>::texel_type;
        // Finds the page and the offset within it once, then reads n texels in a row. That is
        // sound only because start is a multiple of kStep and n at most kStep, so the run stays
        // inside one page.
        const auto* src = data.pages[start / model::kTexelsPerPage<Texel>].data() + start % model::kTexelsPerPage<Texel>;
        for (std::size_t k = 0; k < n; ++k) out[k] = rgba_of(src[k]);
      },
      in.canvas->value);
}

// The counterpart of load, with the same bound on start and n. Concurrent calls are fine as long
// as their ranges do not overlap, which for_each_step provides.
void save(CanvasStorage& canvas, std::uint64_t start, std::size_t n, const Rgba* in) {
  std::visit(
      [&](auto& data) {
        using Texel = typename std::remove_cvref_t<decltype(data)>::texel_type;
        auto* dst = data.pages[start / model::kTexelsPerPage<Texel>].data() + start % model::kTexelsPerPage<Texel>;
        for (std::size_t k = 0; k < n; ++k) store(dst[k], in[k]);
      },
      canvas.value);
}

// The source canvas at the merged size: itself when it has it, else a resampled copy kept
// in `held`.
const CanvasStorage* at_size(const CanvasStorage& canvas, model::IVec2 size, std::optional<CanvasStorage>& held) {
  // Both sides have to match; the returned pointer then refers to the caller's canvas and held
  // stays empty, which merge_domain uses to tell a copy from the original.
  if (canvas.width() == static_cast<std::uint64_t>(size[0]) && canvas.height() == static_cast<std::uint64_t>(size[1])) {
    return &canvas;
  }
  auto r = model::resample_canvas_nearest(canvas, size[0], size[1]);
  if (!r) throw std::bad_alloc();
  held = std::move(*r);
  // Points into held, so the caller must keep held alive and unmoved for as long as the pointer is
  // used.
  return &*held;
}

// A storage as a merge input: D gives `none`, K its colour, C its canvas at the merged size.
Input input_of(const DomainStorage& s, model::IVec2 size, Rgba none, std::optional<CanvasStorage>& held) {
  if (const Color* c = s.constant_color()) return {nullptr, {c->r, c->g, c->b, c->a}};
  if (const CanvasStorage* canvas = s.canvas_storage()) return {at_size(*canvas, size, held), {}};
  // The caller picks what a disabled storage means: transparent black for domain content, full
  // weight for a mask.
  return {nullptr, none};
}

CanvasStorage blank(CanvasFormat format, model::IVec2 size) {
  auto made = model::allocate_canvas(format, size[0], size[1]);
  if (!made) throw std::bad_alloc();
  return std::move(*made);
}

std::uint64_t texel_count(model::IVec2 size) {
  // Negative sides count as 0; cast directly they would wrap to enormous counts.
  return static_cast<std::uint64_t>(std::max(size[0], 0)) * static_cast<std::uint64_t>(std::max(size[1], 0));
}

// Joins two masks by taking the larger red value at each texel, so the merged layer shows wherever
// either mask did. Two constants stay a constant; otherwise the result is a canvas.
DomainStorage merge_masks(const DomainStorage& lower, const DomainStorage& upper, CanvasFormat format,
                          model::IVec2 size) {
  // A disabled mask hides nothing, so the union with it hides nothing either, and no canvas is
  // needed.
  if (lower.is_disabled() || upper.is_disabled()) return DomainStorage::disabled();
  const Color* lk = lower.constant_color();
  const Color* uk = upper.constant_color();
  if (lk && uk) {
    // Masks of 0.3 and 0.7 give the constant 0.7.
    const float m = std::max(lk->r, uk->r);
    return DomainStorage::constant({m, m, m, 1.0f});
  }
  std::optional<CanvasStorage> held_lower, held_upper;
  // The empty third argument is never used: disabled masks have already returned above.
  const Input a = input_of(lower, size, {}, held_lower);
  const Input b = input_of(upper, size, {}, held_upper);
  CanvasStorage out = blank(format, size);
  for_each_step(texel_count(size), [&](std::uint64_t i, std::size_t k, Scratch& scratch) {
    auto& la = scratch[0];
    auto& ub = scratch[1];
    load(a, i, k, la.data());
    load(b, i, k, ub.data());
    for (std::size_t j = 0; j < k; ++j) {
      const float m = std::max(la[j].r, ub[j].r);
      // The lower buffer is reused for the result, which works because both values at j are read
      // before it is written.
      la[j] = {m, m, m, 1.0f};
    }
    save(out, i, k, la.data());
  });
  return DomainStorage::canvas(std::move(out));
}

// Blends the upper storage over the lower one, weighted by the upper layer's mask and opacity. A
// constant results when all inputs are constant, a canvas of the given format otherwise, except
// when the upper storage is disabled.
DomainStorage merge_domain(const DomainStorage& lower, const DomainStorage& upper, const Input& mask,
                           float opacity, std::uint8_t mode, CanvasFormat format, model::IVec2 size) {
  if (upper.is_disabled()) {
    // With nothing to blend in, the lower canvas keeps its own format and is at most resampled. A
    // constant or disabled storage has no size and is returned as it is.
    if (const CanvasStorage* canvas = lower.canvas_storage()) {
      std::optional<CanvasStorage> held;
      const CanvasStorage* sized = at_size(*canvas, size, held);
      // Moves the resampled copy if one was made; otherwise copies the lower canvas, which belongs
      // to the source layer and must not be moved from.
      return DomainStorage::canvas(held ? std::move(*held) : *sized);
    }
    return lower;
  }
  std::optional<CanvasStorage> held_lower, held_upper;
  const Input below = input_of(lower, size, {0, 0, 0, 0}, held_lower);
  const Input above = input_of(upper, size, {0, 0, 0, 0}, held_upper);
  // The mask has to be constant as well: a painted mask makes the result vary between texels even
  // when both colours are uniform.
  if (below.canvas == nullptr && above.canvas == nullptr && mask.canvas == nullptr) {
    // A mask of 0.5 and opacity of 0.5 give w = 0.25, so opaque red (1, 0, 0, 1) enters the blend
    // as (0.25, 0, 0, 0.25).
    const float w = mask.value.r * opacity;
    const Rgba& u = above.value;
    const Rgba c = blend_colors(below.value, {u.r * w, u.g * w, u.b * w, u.a * w}, mode);
    return DomainStorage::constant({c.r, c.g, c.b, c.a});
  }
  CanvasStorage out = blank(format, size);
  for_each_step(texel_count(size), [&](std::uint64_t i, std::size_t k, Scratch& scratch) {
    auto& dst = scratch[0];
    auto& src = scratch[1];
    auto& weight = scratch[2];
    auto& result = scratch[3];
    load(below, i, k, dst.data());
    load(above, i, k, src.data());
    load(mask, i, k, weight.data());
    for (std::size_t j = 0; j < k; ++j) {
      const float w = weight[j].r * opacity;
      // Alpha is scaled together with the colour, as premultiplied colours require; scaling alpha
      // alone would leave the colour too strong.
      src[j] = {src[j].r * w, src[j].g * w, src[j].b * w, src[j].a * w};
    }
    // The result goes to a fourth buffer, leaving both input spans unchanged during the blend.
    blend_span<Rgba>(std::span<const Rgba>(dst.data(), k), std::span<const Rgba>(src.data(), k),
                     std::span<Rgba>(result.data(), k), mode);
    save(out, i, k, result.data());
  });
  return DomainStorage::canvas(std::move(out));
}

// Takes the maximum of each axis separately, so 1024 x 512 and 512 x 2048 give 1024 x 2048, a size
// neither layer has. No layers give 0 x 0.
model::IVec2 largest(std::span<const CanvasLayer> layers) {
  model::IVec2 size{0, 0};
  for (const auto& l : layers) size = {std::max(size[0], l.resolution[0]), std::max(size[1], l.resolution[1])};
  return size;
}

// The format a merged domain's canvas takes: its domain's, ByteColor past the domains.
CanvasFormat result_format(const model::DomainContainer& domains, std::size_t d) {
  const model::Domain* domain = domains.domain(d);
  // Index 0 does not yield the mask's format here; callers take that from domains.mask.format
  // instead.
  return domain != nullptr && d > 0 ? domain->format : CanvasFormat::ByteColor;
}

}  // namespace

// Bakes the visible layers into one layer with Mix blending, full opacity and no alpha lock, named
// after the first layer. Storage 0 is left at its default. Allocation failure leaves as
// std::bad_alloc for the caller to handle.
CanvasLayer flatten_layers(std::span<const CanvasLayer> layers, const model::DomainContainer& domains) {
  CanvasLayer out;
  if (!layers.empty()) out.name = layers.front().name;
  out.resolution = largest(layers);
  out.visible = std::any_of(layers.begin(), layers.end(), [](const CanvasLayer& l) { return l.visible; });
  out.blend_factor = 1.0f;
  out.blend_mode = model::BlendMode::Mix;
  out.alpha_lock = false;
  LayerSampleStack stack;
  for (const auto& l : layers) {
    // Hidden layers add nothing to the pixels, yet they still count towards the name and
    // resolution above. The items refer to the source layers, which must stay in place until
    // sampling ends.
    if (l.visible) stack.items.push_back(LayerSampleItem::of_layer(l));
  }
  const std::int32_t width = out.resolution[0], height = out.resolution[1];
  out.domain_storages.resize(domains.domain_count());
  for (std::size_t d = 1; d < domains.domain_count(); ++d) {
    const bool held = std::any_of(stack.items.begin(), stack.items.end(), [&](const LayerSampleItem& item) {
      return d < item.layer->domain_storages.size() && !item.layer->domain_storages[d].is_disabled();
    });
    // A domain that no visible layer holds keeps its default storage, which saves a blank canvas.
    if (!held) continue;
    CanvasStorage canvas = blank(domains.domain(d)->format, out.resolution);
    std::visit(
        [&](auto& data) {
          tbb::parallel_for(tbb::blocked_range<std::int32_t>(0, height), [&](const auto& rows) {
            for (std::int32_t y = rows.begin(); y < rows.end(); ++y) {
              // Texel centres as a fraction of the output: with height 4, row 1 gives 0.375.
              // Layers of another resolution can thus be sampled at the same relative place.
              const float v = (static_cast<float>(y) + 0.5f) / static_cast<float>(height);
              for (std::int32_t x = 0; x < width; ++x) {
                const float u = (static_cast<float>(x) + 0.5f) / static_cast<float>(width);
                write_texel(data, static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y),
                            sample_layers_nearest(stack, d, {x, y}, {u, v}));
              }
            }
          });
        },
        canvas.value);
    out.domain_storages[d] = DomainStorage::canvas(std::move(canvas));
  }
  return out;
}

// Keeps the lower layer's name, visibility, opacity, blend mode and alpha lock, since the result
// still has to blend with the layers beneath it. The upper layer's mask, opacity and blend mode
// are worked into the texels instead.
CanvasLayer merge_layer_pair(const CanvasLayer& lower, const CanvasLayer& upper, const model::DomainContainer& domains) {
  CanvasLayer out;
  out.name = lower.name;
  out.visible = lower.visible;
  out.blend_factor = lower.blend_factor;
  out.blend_mode = lower.blend_mode;
  out.alpha_lock = lower.alpha_lock;
  out.resolution = {std::max(lower.resolution[0], upper.resolution[0]),
                    std::max(lower.resolution[1], upper.resolution[1])};
  // Only storages both layers have are merged; the larger index is dropped, and with no common
  // storage the result is an empty layer of the right size.
  const std::size_t count = std::min(lower.domain_storages.size(), upper.domain_storages.size());
  out.domain_storages.resize(count);
  if (count == 0) return out;
  out.domain_storages[0] =
      merge_masks(lower.domain_storages[0], upper.domain_storages[0], domains.mask.format, out.resolution);
  // The upper layer's weight: its mask value times its opacity.
  std::optional<CanvasStorage> held_mask;
  // Built once for all domains. It may point into held_mask, so that variable must live outside
  // the loop.
  const Input mask = input_of(upper.domain_storages[0], out.resolution, {1, 1, 1, 1}, held_mask);
  const auto mode = static_cast<std::uint8_t>(upper.blend_mode);
  for (std::size_t d = 1; d < count; ++d) {
    out.domain_storages[d] = merge_domain(lower.domain_storages[d], upper.domain_storages[d], mask,
                                          upper.blend_factor, mode, result_format(domains, d), out.resolution);
  }
  return out;
}

namespace editor {

namespace {

using namespace layer_edit;

// Whether the canvases a combination of `layers` makes can be had: one per domain at the
// largest size, plus as much again for resampled sources.
bool combination_allowed(EditorState& editor, std::span<const CanvasLayer> layers) {
  const model::IVec2 size = largest(layers);
  std::uint64_t bytes = 0;
  for (std::size_t d = 0; d < editor.model.domains.domain_count(); ++d) {
    // Doubled to leave room for resampled sources: a mask of 1 byte and one domain of 16 bytes a
    // texel ask for 2 + 32 = 34 bytes.
    bytes += 2 * texel_bytes(d == 0 ? editor.model.domains.mask.format : result_format(editor.model.domains, d));
  }
  return canvases_allowed(editor, size[0], size[1], bytes);
}

void refuse(EditorState& editor, std::span<const CanvasLayer> layers) {
  const model::IVec2 size = largest(layers);
  refuse_size(editor, size[0], size[1]);
}

}  // namespace

// Replaces layers l - 1 and l by their combination and makes it the active layer. The bottom layer
// has nothing beneath it, so l = 0 does nothing.
void merge_layer_down(EditorState& editor, std::size_t t, std::size_t l) {
  if (l == 0 || layer_at(editor, t, l) == nullptr) return;
  auto& layers = editor.model.texture_sets[t].layers;
  // A view into the layer vector, valid only until the erase below; the refusal path uses it
  // before anything has moved.
  const std::span<const CanvasLayer> pair(layers.data() + l - 1, 2);
  if (!combination_allowed(editor, pair)) return;
  CanvasLayer merged;
  try {
    // At l = 1 the lower layer is the bottom one, with nothing beneath for its blend settings to
    // act on, so the pair is flattened. Higher up those settings still matter and merge_layer_pair
    // keeps them.
    merged = l == 1 ? flatten_layers(pair, editor.model.domains)
                    : merge_layer_pair(pair[0], pair[1], editor.model.domains);
  } catch (const std::bad_alloc&) {
    refuse(editor, pair);
    return;
  }
  // Two layers starting at l - 1 become one: for l = 3, layers 2 and 3 are recorded and layer 2
  // remains. This must precede the assignment, while both old layers still exist.
  SpanEntry entry(editor, "history.layer.merge_down", t, l - 1, 2, 1);
  model::TextureSet& set = editor.model.texture_sets[t];
  set.layers[l - 1] = std::move(merged);
  set.layers.erase(set.layers.begin() + static_cast<std::ptrdiff_t>(l));
  set.active_layer_idx = l - 1;
  mark_texture_set_display_dirty(editor, t);
  entry.push();
  info(editor, "notification.layer.merged_down");
}

// Flattens layers 0 to l, including l itself, into a new bottom layer. The SIZE_MAX test keeps l +
// 1 from wrapping to 0.
void collapse_all_below(EditorState& editor, std::size_t t, std::size_t l) {
  if (l == 0 || l == SIZE_MAX || layer_at(editor, t, l) == nullptr) return;
  auto& layers = editor.model.texture_sets[t].layers;
  const std::span<const CanvasLayer> below(layers.data(), l + 1);
  if (!combination_allowed(editor, below)) return;
  CanvasLayer collapsed;
  try {
    collapsed = flatten_layers(below, editor.model.domains);
  } catch (const std::bad_alloc&) {
    refuse(editor, below);
    return;
  }
  // Records all l + 1 layers before the first is overwritten and the others are erased; afterwards
  // they could not be restored.
  SpanEntry entry(editor, "history.layer.collapse_all_below", t, 0, l + 1, 1);
  model::TextureSet& set = editor.model.texture_sets[t];
  set.layers[0] = std::move(collapsed);
  // The end is exclusive: l = 2 erases layers 1 and 2, and what was layer 3 becomes layer 1.
  set.layers.erase(set.layers.begin() + 1, set.layers.begin() + static_cast<std::ptrdiff_t>(l) + 1);
  set.active_layer_idx = 0;
  mark_texture_set_display_dirty(editor, t);
  entry.push();
  info(editor, "notification.layer.collapsed");
}

}  // namespace editor
}  // namespace orvel
