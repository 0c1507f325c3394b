/*
 * Checks that the sizes and indices stored in a model agree with each other, and reports the first
 * mismatch as an error kind with a formatted message. The internal checks return an empty optional
 * when their rules hold, and callers pass a filled one straight up, so one call yields at most one
 * error. Whole models and single layer spans go through the same layer check, which in turn checks
 * each canvas's pages. Within a check the order matters: the early tests make the later indexing,
 * casts and subtractions valid.
 */
#include "core/model/validate.h"

#include <fmt/format.h>

#include <optional>
#include <variant>

namespace orvel::model {
namespace {

using Check = std::optional<ModelInvariantError>;

// The format string type ties the text to its arguments at compile time, so a placeholder that
// does not fit them fails the build.
template <class... Args>
ModelInvariantError broken(ModelInvariant invariant, fmt::format_string<Args...> text, Args&&... args) {
  return {invariant, fmt::format(text, std::forward<Args>(args)...)};
}

// The page capacity depends on the texel type, hence the template. Every page but the last must be
// full, and the last holds exactly the remainder.
template <class Texel>
Check check_canvas_pages(const CanvasData<Texel>& data, const std::string& where) {
  const auto texels = canvas_texel_count(data.width, data.height);
  if (!texels) {
    return broken(ModelInvariant::CanvasPages, "{}: canvas of {} x {} texels is too large", where,
                  data.width, data.height);
  }
  constexpr std::uint64_t per_page = kTexelsPerPage<Texel>;
  // Rounds up by testing the remainder, so nothing is added to the texel count before the
  // division. With 100 texels per page, 250 texels need 3 pages, 300 also need 3, and 0 need none.
  const std::uint64_t expected_pages = *texels / per_page + (*texels % per_page != 0 ? 1 : 0);
  if (data.pages.size() != expected_pages) {
    return broken(ModelInvariant::CanvasPages, "{}: canvas of {} x {} texels has {} pages, expected {}",
                  where, data.width, data.height, data.pages.size(), expected_pages);
  }
  for (std::size_t p = 0; p < data.pages.size(); ++p) {
    const bool last = p + 1 == data.pages.size();
    // The page count already matches here, so the subtraction cannot go below zero. With 100 per
    // page, the last page of 250 texels holds 250 - 200 = 50, and that of 300 holds a full 100.
    const std::uint64_t expected = last ? *texels - per_page * p : per_page;
    if (data.pages[p].size() != expected) {
      return broken(ModelInvariant::CanvasPages, "{}: page {} holds {} texels, expected {}", where, p,
                    data.pages[p].size(), expected);
    }
  }
  return std::nullopt;
}

Check check_layer(const CanvasLayer& layer, const DomainContainer& domains, const std::string& where) {
  // Must come first: the loop below uses a storage's position as its domain index and dereferences
  // the result without a test.
  if (layer.domain_storages.size() != domains.domain_count()) {
    return broken(ModelInvariant::DomainStorageCount, "{}: {} domain storages for {} domains", where,
                  layer.domain_storages.size(), domains.domain_count());
  }
  // Tested before the casts to unsigned, which would turn -1 into a huge width. Zero is accepted.
  if (layer.resolution[0] < 0 || layer.resolution[1] < 0) {
    return broken(ModelInvariant::LayerResolution, "{}: negative resolution {} x {}", where,
                  layer.resolution[0], layer.resolution[1]);
  }
  const auto width = static_cast<std::uint64_t>(layer.resolution[0]);
  const auto height = static_cast<std::uint64_t>(layer.resolution[1]);
  for (std::size_t d = 0; d < layer.domain_storages.size(); ++d) {
    const CanvasStorage* canvas = layer.domain_storages[d].canvas_storage();
    // A storage without a canvas has no format, size or pages to compare, so it passes.
    if (!canvas) continue;
    const std::string at = fmt::format("{}, domain {}", where, d);
    const CanvasFormat format = domains.domain(d)->format;
    if (canvas->format() != format) {
      return broken(ModelInvariant::CanvasFormat, "{}: {} canvas in a {} domain", at,
                    variant_name(*canvas), enum_name(format));
    }
    if (canvas->width() != width || canvas->height() != height) {
      return broken(ModelInvariant::LayerResolution, "{}: canvas of {} x {} in a layer of {} x {}", at,
                    canvas->width(), canvas->height(), width, height);
    }
    // The visit picks the page check for the texel type the canvas actually holds.
    if (auto e = std::visit([&](const auto& data) { return check_canvas_pages(data, at); },
                            canvas->value)) {
      return e;
    }
  }
  return std::nullopt;
}

Check check_texture_sets(const Model& model) {
  for (std::size_t t = 0; t < model.texture_sets.size(); ++t) {
    const TextureSet& set = model.texture_sets[t];
    // An unset active layer is valid even with no layers, but any set index then fails, since 0 >=
    // 0.
    if (set.active_layer_idx && *set.active_layer_idx >= set.layers.size()) {
      return broken(ModelInvariant::ActiveLayer, "texture set {}: active layer {} of {} layers", t,
                    *set.active_layer_idx, set.layers.size());
    }
    for (std::size_t l = 0; l < set.layers.size(); ++l) {
      if (auto e = check_layer(set.layers[l], model.domains, fmt::format("texture set {}, layer {}", t, l))) {
        return e;
      }
    }
  }
  return std::nullopt;
}

template <class T>
Check check_corner_array(const SharedArray<T>& array, std::string_view name, bool may_be_empty,
                         std::size_t corners, std::size_t s) {
  // Optional arrays are all or nothing: for 2 triangles, normals may number 6 or 0, but never 4.
  if (array.size() == corners || (may_be_empty && array.empty())) return std::nullopt;
  return broken(ModelInvariant::CornerArrays, "surface {}: {} {} for {} triangle corners", s,
                array.size(), name, corners);
}

Check check_surface(const MeshSurface& surface, std::size_t s, std::size_t texture_set_count) {
  const TriangleMesh& mesh = surface.source_mesh;
  if (mesh.indices.size() % 3 != 0) {
    return broken(ModelInvariant::TriangleIndices, "surface {}: {} indices is not three per triangle", s,
                  mesh.indices.size());
  }
  for (std::size_t i = 0; i < mesh.indices.size(); ++i) {
    // An index equal to the position count is already one past the end.
    if (mesh.indices[i] >= mesh.positions.size()) {
      return broken(ModelInvariant::TriangleIndices, "surface {}: index {} is {} with {} positions", s, i,
                    mesh.indices[i], mesh.positions.size());
    }
  }
  // These arrays run per triangle corner, not per position, so corners sharing a position still
  // have their own entries.
  const std::size_t corners = mesh.indices.size();
  if (auto e = check_corner_array(mesh.uvs, "uvs", false, corners, s)) return e;
  if (auto e = check_corner_array(mesh.normals, "normals", true, corners, s)) return e;
  if (auto e = check_corner_array(mesh.tangents, "tangents", true, corners, s)) return e;
  if (surface.source_triangle_states.size() != mesh.triangle_count()) {
    return broken(ModelInvariant::TriangleStates, "surface {}: {} triangle states for {} triangles", s,
                  surface.source_triangle_states.size(), mesh.triangle_count());
  }
  if (surface.normal_map) {
    const auto& map = *surface.normal_map;
    // Widening one side first makes the product 64-bit: 65536 x 65536 is 4294967296, which does
    // not fit in 32 bits.
    const std::uint64_t pixels = std::uint64_t{map.resolution[0]} * map.resolution[1];
    if (map.pixels.size() != pixels) {
      return broken(ModelInvariant::NormalMapPixels, "surface {}: normal map of {} x {} holds {} pixels", s,
                    map.resolution[0], map.resolution[1], map.pixels.size());
    }
  }
  if (surface.texture_set_idx && *surface.texture_set_idx >= texture_set_count) {
    return broken(ModelInvariant::SurfaceTextureSet, "surface {}: texture set {} of {}", s,
                  *surface.texture_set_idx, texture_set_count);
  }
  return std::nullopt;
}

Check check_surfaces(const Model& model) {
  const SurfaceContainer& container = model.surfaces;
  if (container.active_surface_idx && *container.active_surface_idx >= container.surfaces.size()) {
    return broken(ModelInvariant::ActiveSurface, "active surface {} of {} surfaces",
                  *container.active_surface_idx, container.surfaces.size());
  }
  for (std::size_t s = 0; s < container.surfaces.size(); ++s) {
    if (auto e = check_surface(container.surfaces[s], s, model.texture_sets.size())) return e;
  }
  return std::nullopt;
}

Check check_references(const Model& model) {
  for (std::size_t r = 0; r < model.references.images.size(); ++r) {
    const ImageReference& image = model.references.images[r];
    const std::uint64_t pixels = std::uint64_t{image.resolution[0]} * image.resolution[1];
    if (image.pixels.size() != pixels) {
      return broken(ModelInvariant::ReferencePixels, "reference image {}: {} x {} holds {} pixels", r,
                    image.resolution[0], image.resolution[1], image.pixels.size());
    }
  }
  return std::nullopt;
}

}  // namespace

Result<void, ModelInvariantError> validate_model(const Model& model) {
  // The checks share one signature, so they can be listed here; a new one joins by being added.
  // The first failure ends the loop.
  for (auto check : {check_texture_sets, check_surfaces, check_references}) {
    if (auto e = check(model)) return Err{std::move(*e)};
  }
  return {};
}

// The span describes replacing `inserted_count` layers from `start` with its own layers, whose
// number may differ. The model is only read.
Result<void, ModelInvariantError> validate_layer_span(const Model& model, const LayerSpanData& span) {
  if (span.texture_set_idx >= model.texture_sets.size()) {
    return Err{broken(ModelInvariant::LayerSpan, "layer span: texture set {} of {}", span.texture_set_idx,
                      model.texture_sets.size())};
  }
  const TextureSet& set = model.texture_sets[span.texture_set_idx];
  std::uint64_t end = 0;
  // The overflow test comes first because a wrapped sum could look in range. With 5 layers, 3 + 2
  // passes and 4 + 2 fails.
  if (__builtin_add_overflow(span.start, span.inserted_count, &end) || end > set.layers.size()) {
    return Err{broken(ModelInvariant::LayerSpan, "layer span: layers {} + {} of {} layers", span.start,
                      span.inserted_count, set.layers.size())};
  }
  for (std::size_t l = 0; l < span.layers.size(); ++l) {
    if (auto e = check_layer(span.layers[l], model.domains, fmt::format("layer span, layer {}", l))) {
      return Err{std::move(*e)};
    }
  }
  // The range test above ensures `inserted_count` is no larger than the layer count, so this
  // cannot wrap. Replacing 2 of 5 layers with 3 leaves 6, so the active layer may be 0 to 5; it is
  // judged against the count after the swap, not the present one.
  const std::uint64_t after = set.layers.size() - span.inserted_count + span.layers.size();
  if (span.active_layer_idx && *span.active_layer_idx >= after) {
    return Err{broken(ModelInvariant::ActiveLayer, "layer span: active layer {} of {} layers",
                      *span.active_layer_idx, after)};
  }
  return {};
}

}  // namespace orvel::model
