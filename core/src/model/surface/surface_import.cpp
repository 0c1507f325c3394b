#include "core/model/surface_import.h"

#include <algorithm>
#include <cmath>
#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include <fmt/format.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_invoke.h>

#include "base/console.h"
#include "base/huge_pages.h"
#include "base/rounding.h"
#include "core/model/canvas_storage.h"
#include "core/model/expand_geometry.h"
#include "scene-ir/fan_triangulation.h"
#include "scene-ir/manifold.h"
#include "scene-ir/mesh_preparation.h"
#include "scene-ir/normals.h"
#include "scene-ir/tangents.h"

namespace orvel::model {
namespace {

constexpr std::uint64_t kNoVertex = std::numeric_limits<std::uint64_t>::max();

// A part of the prepared mesh that becomes one surface.
struct Piece {
  IrMesh mesh;
  std::optional<std::uint8_t> material;
};

MeshPreparationError invalid_arrays(std::string mesh_name) {
  return {std::move(mesh_name), std::nullopt,
          MeshPreparationErrorKind{MeshPreparationErrorKind::Tag::InvalidMeshArrays, {}}};
}

template <class T>
void append_face_entries(std::optional<std::vector<T>>& to, const std::optional<std::vector<T>>& from,
                         std::size_t start, std::size_t size) {
  if (!from) return;
  if (!to) to.emplace();
  to->insert(to->end(), from->begin() + static_cast<std::ptrdiff_t>(start),
             from->begin() + static_cast<std::ptrdiff_t>(start + size));
}

// Splits a valid mesh into one piece per material value, in ascending order of the values;
// each piece's vertices are renumbered in order of first use.
std::vector<Piece> divide_by_material(IrMesh prepared) {
  std::vector<Piece> pieces;
  if (!prepared.materials || prepared.materials->empty()) {
    pieces.push_back({std::move(prepared), std::nullopt});
    return pieces;
  }
  std::array<bool, 256> used{};
  for (const std::uint8_t m : *prepared.materials) used[m] = true;
  std::array<std::size_t, 256> piece_of{};
  for (std::size_t m = 0; m < used.size(); ++m) {
    if (!used[m]) continue;
    piece_of[m] = pieces.size();
    pieces.push_back({IrMesh{}, static_cast<std::uint8_t>(m)});
  }

  std::size_t start = 0;
  for (std::size_t f = 0; f < prepared.face_count(); ++f) {
    const std::size_t size = prepared.face_sizes[f];
    const std::uint8_t m = (*prepared.materials)[f];
    IrMesh& piece = pieces[piece_of[m]].mesh;
    piece.face_sizes.push_back(prepared.face_sizes[f]);
    piece.indices.insert(piece.indices.end(), prepared.indices.begin() + static_cast<std::ptrdiff_t>(start),
                         prepared.indices.begin() + static_cast<std::ptrdiff_t>(start + size));
    append_face_entries(piece.uvs, prepared.uvs, start, size);
    append_face_entries(piece.normals, prepared.normals, start, size);
    append_face_entries(piece.tangents, prepared.tangents, start, size);
    if (!piece.materials) piece.materials.emplace();
    piece.materials->push_back(m);
    start += size;
  }

  // One renumbering table for all pieces, reset after each so that it costs one vertex count.
  std::vector<std::uint64_t> new_index(prepared.vertex_count(), kNoVertex);
  for (Piece& p : pieces) {
    std::vector<std::uint64_t> old_of_new;
    for (std::uint64_t& corner : p.mesh.indices) {
      std::uint64_t& slot = new_index[corner];
      if (slot == kNoVertex) {
        slot = old_of_new.size();
        old_of_new.push_back(corner);
      }
      corner = slot;
    }
    p.mesh.positions.reserve(old_of_new.size());
    for (const std::uint64_t v : old_of_new) p.mesh.positions.push_back(prepared.positions[v]);
    if (prepared.colors) {
      p.mesh.colors.emplace();
      p.mesh.colors->reserve(old_of_new.size());
      for (const std::uint64_t v : old_of_new) p.mesh.colors->push_back((*prepared.colors)[v]);
    }
    for (const std::uint64_t v : old_of_new) new_index[v] = kNoVertex;
  }
  return pieces;  // only values that faces use have a piece, so none is empty
}

template <class T>
bool present(const std::optional<std::vector<T>>& a) {
  return a && !a->empty();
}

template <class T>
std::size_t length(const std::optional<std::vector<T>>& a) {
  return a ? a->size() : 0;
}

void print_piece_statistics(const IrMesh& m) {
  print_line("Mesh '{}': {} vertices, {} faces, UVs: {}, Materials: {}, Normals: {}, Tangents: {}", m.name,
             m.vertex_count(), m.face_count(), present(m.uvs), present(m.materials), present(m.normals),
             present(m.tangents));
  print_line("  Positions: {}, Indices: {}, Face Sizes: {}, Colors: {}, Materials: {}, UVs: {}, Normals: {}, "
             "Tangents: {}",
             m.positions.size(), m.indices.size(), m.face_sizes.size(), length(m.colors), length(m.materials),
             length(m.uvs), length(m.normals), length(m.tangents));
}

std::string debug_optional(std::optional<std::uint8_t> value) {
  return value ? fmt::format("Some({})", *value) : std::string("None");
}

// The texture a material names, when the scene has it.
const LoadedImage* scene_texture(const IrScene& scene, const std::optional<std::uint64_t>& index) {
  return index && *index < scene.textures.size() ? &scene.textures[*index] : nullptr;
}

Color grey(float v) { return {v, v, v, 1.0f}; }

bool holds_its_size(const LoadedImage& image) {
  return image.texel_count() == std::uint64_t{image.width} * image.height;
}

DomainStorage texture_or_constant(const IrScene& scene, const std::optional<std::uint64_t>& index,
                                  CanvasFormat format, Color constant, const char* announce) {
  const LoadedImage* image = scene_texture(scene, index);
  if (!image) return DomainStorage::constant(constant);
  if (announce) print_line("Using {} texture index {}", announce, *index);
  return canvas_from_image(*image, format);
}

constexpr std::uint32_t kImportedPadding = 1;

// The first texture the material names decides; a missing one is not passed over.
UVec2 imported_reference_resolution(const IrMaterial& material, const IrScene& scene) {
  UVec2 resolution = {kImportedCanvasSide, kImportedCanvasSide};
  for (const auto* index : {&material.albedo_texture, &material.metalness_texture, &material.roughness_texture}) {
    if (!*index) continue;
    if (const LoadedImage* image = scene_texture(scene, *index)) resolution = {image->width, image->height};
    break;
  }
  return resolution;
}

TextureSet imported_texture_set(std::string name, const IrMaterial& material, const IrScene& scene,
                                const DomainContainer& domains) {
  CanvasLayer layer;
  layer.name = "Imported";
  layer.visible = true;
  layer.blend_factor = 1.0f;
  layer.blend_mode = BlendMode::Mix;
  layer.resolution = {kImportedCanvasSide, kImportedCanvasSide};
  layer.alpha_lock = false;
  layer.domain_storages.reserve(domains.domain_count());
  for (Index d = 0; d < domains.domain_count(); ++d) {
    const Domain& domain = *domains.domain(d);
    DomainStorage storage;
    switch (domain.usage) {
      case DomainUsage::LayerMask:
        storage = DomainStorage::disabled();
        break;
      case DomainUsage::Color:
      case DomainUsage::Albedo: {
        const Vec4 c = material.base_color;  // straight alpha; canvases hold premultiplied colour
        storage = texture_or_constant(scene, material.albedo_texture, domain.format,
                                      {c.x * c.w, c.y * c.w, c.z * c.w, c.w}, nullptr);
        break;
      }
      case DomainUsage::Bump:
        storage = DomainStorage::constant(grey(0.5f));
        break;
      case DomainUsage::Metalness:
        storage = texture_or_constant(scene, material.metalness_texture, domain.format,
                                      grey(material.metalness), "metalness");
        break;
      case DomainUsage::Roughness:
        storage = texture_or_constant(scene, material.roughness_texture, domain.format,
                                      grey(material.roughness), "roughness");
        break;
    }
    layer.domain_storages.push_back(std::move(storage));
  }

  TextureSet set;
  set.name = std::move(name);
  set.active_layer_idx = 0;
  set.layers.push_back(std::move(layer));
  set.reference_resolution = imported_reference_resolution(material, scene);
  set.padding = kImportedPadding;
  set.transparent = false;
  set.interpolation_mode = TextureSetInterpolationMode::Nearest;
  set.display_mode = TextureSetDisplayMode::CpuDeferred;
  set.uv_aspect_ratio = TextureSetUvAspectRatio::ReferenceResolution;
  return set;
}

Vec3f to_array(Vec3 v) { return {v.x, v.y, v.z}; }

}  // namespace

namespace {

// The surface arrays of a mesh, but for the tangents, which are returned: `alongside` takes the
// mesh without them and runs while they are generated (it must not read them).
template <class Alongside>
Result<SharedArray<Vec4f>, MeshPreparationError> convert_mesh(IrMesh mesh, Alongside&& alongside) {
  // Checked first: a wrong index would otherwise be read by every later step.
  const std::uint64_t limit =
      std::min<std::uint64_t>(mesh.vertex_count(), std::uint64_t{std::numeric_limits<std::uint32_t>::max()} + 1);
  for (const std::uint64_t i : mesh.indices)
    if (i >= limit) return Err{invalid_arrays(std::move(mesh.name))};

  generate_missing_normals(mesh);

  // The tangents run beside the conversion of the other arrays, which only read the mesh. Every
  // array is written whole, so its memory is taken in one step rather than one page fault at a
  // time. Per-corner arrays that are absent, or do not match the corners, take the defaults.
  const std::size_t corners = mesh.corner_count();
  std::vector<Vec4f> tangents;
  tbb::parallel_invoke(
      [&] {
        if (mesh.tangents && mesh.tangents->size() == corners) {
          reserve_fresh(tangents, corners);
          for (const Vec4& v : *mesh.tangents) tangents.push_back({v.x, v.y, v.z, v.w});
          mesh.tangents.reset();
        } else if (!generate_tangents_into(mesh, tangents)) {  // generated straight into the surface's form
          reserve_fresh(tangents, corners);
          tangents.assign(corners, Vec4f{1, 0, 0, 1});
        }
      },
      [&] {
        std::vector<std::uint32_t> indices;
        std::vector<Vec3f> positions;
        std::vector<Vec2f> uvs;
        std::vector<Vec3f> normals;
        reserve_fresh(indices, corners);
        for (const std::uint64_t i : mesh.indices) indices.push_back(static_cast<std::uint32_t>(i));
        reserve_fresh(positions, mesh.positions.size());
        for (const Vec3& p : mesh.positions) positions.push_back(to_array(p));
        reserve_fresh(uvs, corners);
        if (mesh.uvs && mesh.uvs->size() == corners)
          for (const Vec2& v : *mesh.uvs) uvs.push_back({v.x, v.y});
        else
          uvs.assign(corners, Vec2f{0, 0});
        reserve_fresh(normals, corners);
        if (mesh.normals && mesh.normals->size() == corners)
          for (const Vec3& n : *mesh.normals) normals.push_back(to_array(n));
        else
          normals.assign(corners, Vec3f{0, 1, 0});
        TriangleMesh out;
        out.positions = SharedArray<Vec3f>(std::move(positions));
        out.indices = SharedArray<std::uint32_t>(std::move(indices));
        out.uvs = SharedArray<Vec2f>(std::move(uvs));
        out.normals = SharedArray<Vec3f>(std::move(normals));
        alongside(std::move(out));
      });
  return SharedArray<Vec4f>(std::move(tangents));
}

// The surface of a piece with its derived geometry; the geometry is derived while the tangents
// are generated, as it reads none of them. `texture_set` is the one the surface will use, if any.
Result<LiveMeshSurface, MeshPreparationError> surface_from_mesh(IrMesh mesh, const TextureSet* texture_set) {
  LiveMeshSurface surface;
  auto tangents = convert_mesh(std::move(mesh), [&](TriangleMesh triangles) {
    surface = LiveMeshSurface::create(std::move(triangles));
    std::span<const TextureSet> sets;
    if (texture_set) {
      sets = {texture_set, 1};
      surface.record.texture_set_idx = 0;
    }
    compute_expand_geometry(surface, sets, true);
    surface.record.texture_set_idx.reset();
  });
  if (!tangents) return Err{tangents.error()};
  surface.record.source_mesh.tangents = *tangents;
  surface.runtime.render_tangents = std::move(*tangents);
  return surface;
}

}  // namespace

Result<TriangleMesh, MeshPreparationError> triangle_mesh_from_ir_mesh(IrMesh mesh) {
  TriangleMesh out;
  auto tangents = convert_mesh(std::move(mesh), [&](TriangleMesh triangles) { out = std::move(triangles); });
  if (!tangents) return Err{tangents.error()};
  out.tangents = std::move(*tangents);
  return out;
}

DomainStorage canvas_from_image(const LoadedImage& image, CanvasFormat format) {
  const std::uint64_t w = image.width, h = image.height;
  if (w == 0 || h == 0)
    return DomainStorage::canvas(allocate_canvas(format, kImportedCanvasSide, kImportedCanvasSide).value());

  constexpr std::uint64_t side = kImportedCanvasSide;
  std::vector<std::uint64_t> source_column(side);
  for (std::uint64_t x = 0; x < side; ++x) source_column[x] = std::min(w - 1, (x * w) >> 11);
  const auto byte = [](float v) { return round_to<std::uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f); };

  // Written once, row by row, straight into the single page (no zero fill first). An 8-bit
  // image is read in its own form: a byte canvas takes its bytes as they are when they are
  // premultiplied already. Colour canvases hold premultiplied colour, so a straight image's
  // colour is multiplied by its alpha first (an 8-bit one through its float form, so that
  // both forms give the same texels); channel canvases take red as it is.
  const std::size_t held = image.texel_count();
  const bool eight_bit = image.is_8bit();
  const bool straight = !image.premultiplied;
  const auto premultiplied = [straight](Vec4 p) {
    return straight ? Vec4{p.x * p.w, p.y * p.w, p.z * p.w, p.w} : p;
  };
  const auto as_floats = [](const std::array<std::uint8_t, 4>& b) {
    constexpr float k = 1.0f / 255.0f;
    return Vec4{b[0] * k, b[1] * k, b[2] * k, b[3] * k};
  };
  const auto sample = [&]<class Texel>(auto convert, auto convert8) {
    static_assert(side * side <= kTexelsPerPage<Texel>);
    auto texels = CanvasPage<Texel>::uninitialized(side * side);
    // Rows are independent: written in parallel bands.
    tbb::parallel_for(tbb::blocked_range<std::uint64_t>(0, side, 64), [&](const tbb::blocked_range<std::uint64_t>& rows) {
      for (std::uint64_t y = rows.begin(); y != rows.end(); ++y) {
        const std::uint64_t row_start = std::min(h - 1, ((side - 1 - y) * h) >> 11) * w;
        for (std::uint64_t x = 0; x < side; ++x) {
          const std::uint64_t i = row_start + source_column[x];
          if (eight_bit)
            texels[y * side + x] = convert8(i < held ? image.texel8(i) : std::array<std::uint8_t, 4>{});
          else
            texels[y * side + x] = convert(i < held ? image.texel(i) : Vec4{});
        }
      }
    });
    CanvasData<Texel> data{side, side, {}};
    data.pages.push_back(std::move(texels));
    return DomainStorage::canvas(CanvasStorage{std::move(data)});
  };
  switch (format) {
    case CanvasFormat::ByteColor: {
      const auto to_bytes = [&](Vec4 p) {
        p = premultiplied(p);
        return Rgba8Texel{byte(p.x), byte(p.y), byte(p.z), byte(p.w)};
      };
      return sample.operator()<Rgba8Texel>(to_bytes, [&](const std::array<std::uint8_t, 4>& b) {
        return straight ? to_bytes(as_floats(b)) : Rgba8Texel{b[0], b[1], b[2], b[3]};
      });
    }
    case CanvasFormat::FloatColor: {
      const auto to_floats = [&](Vec4 p) {
        p = premultiplied(p);
        return Rgba32FTexel{p.x, p.y, p.z, p.w};
      };
      return sample.operator()<Rgba32FTexel>(to_floats, [&](const std::array<std::uint8_t, 4>& b) {
        return to_floats(as_floats(b));
      });
    }
    case CanvasFormat::ByteChannel:
      return sample.operator()<std::uint8_t>([&](Vec4 p) { return byte(p.x); },
                                             [](const std::array<std::uint8_t, 4>& b) { return b[0]; });
    case CanvasFormat::FloatChannel:
      return sample.operator()<float>([](Vec4 p) { return p.x; },
                                      [](const std::array<std::uint8_t, 4>& b) { return b[0] * (1.0f / 255.0f); });
  }
  return DomainStorage::disabled();  // not reached: every format is handled above
}

std::optional<NormalMapData> normal_map_from_image(const LoadedImage& image) {
  if (!holds_its_size(image)) return std::nullopt;
  const auto byte = [](float v) { return saturate_cast<std::uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f); };
  std::vector<Rgb8> pixels;
  pixels.reserve(image.texel_count());
  if (image.premultiplied) {
    // Directions are straight values: alpha is divided out again. Such images come from
    // 8-bit sources, so the nearest byte is the original one.
    const auto unmultiplied = [](float v, float a) {
      const float c = a > 0.0f ? v / a : v;
      return saturate_cast<std::uint8_t>(std::round(std::clamp(c, 0.0f, 1.0f) * 255.0f));
    };
    for (std::size_t i = 0; i < image.texel_count(); ++i) {
      const Vec4 p = image.texel(i);
      pixels.push_back({unmultiplied(p.x, p.w), unmultiplied(p.y, p.w), unmultiplied(p.z, p.w)});
    }
  } else if (image.in_samples() && (image.layout == TexelLayout::Rgb8 || image.layout == TexelLayout::Rgba8)) {
    // The usual maps: their first three bytes are the texel's, read in place.
    const std::size_t step = texel_layout_bytes(image.layout);
    const std::uint8_t* p = image.samples.data();
    for (const std::uint8_t* end = p + image.texel_count() * step; p != end; p += step) pixels.push_back({p[0], p[1], p[2]});
  } else if (image.is_8bit()) {
    for (std::size_t i = 0; i < image.texel_count(); ++i) {
      const auto b = image.texel8(i);
      pixels.push_back({b[0], b[1], b[2]});
    }
  } else {
    for (std::size_t i = 0; i < image.texel_count(); ++i) {
      const Vec4 p = image.texel(i);
      pixels.push_back({byte(p.x), byte(p.y), byte(p.z)});
    }
  }
  return NormalMapData{SharedArray<Rgb8>(std::move(pixels)), {image.width, image.height}};
}

namespace {

// The import after the meshes were merged and checked: only the scene's textures and materials
// are read from here on.
Result<void, MeshPreparationError> import_prepared_mesh(SurfaceImportTarget document,
                                                        Result<IrMesh, MeshPreparationError> prepared,
                                                        const IrScene& scene) {
  if (!prepared) return Err{prepared.error()};
  IrMesh mesh = std::move(prepared).value();
  split_non_manifold_edges(mesh);
  const std::string base_name = mesh.name;
  // The division reads faces and vertices by index; the preparation guarantees they are sound.
  if (!IrMesh::is_valid(mesh)) return Err{invalid_arrays(base_name)};

  // A texture's size is a claim; canvases read texels it does not hold as transparent black.
  for (std::size_t i = 0; i < scene.textures.size(); ++i) {
    const LoadedImage& t = scene.textures[i];
    if (!holds_its_size(t))
      eprint_line("Texture index {} holds {} pixels for {} x {}", i, t.texel_count(), t.width, t.height);
  }

  std::vector<Piece> pieces = divide_by_material(std::move(mesh));
  for (const Piece& p : pieces)
    if (IrMesh::is_valid(p.mesh)) print_piece_statistics(p.mesh);

  // Every conversion that can fail runs before the document is touched.
  struct Converted {
    std::string name;
    LiveMeshSurface surface;
    std::optional<std::uint8_t> material;
  };
  // Pieces are independent: each converts on its own task; the first failure in piece order wins.
  std::vector<std::string> names;
  names.reserve(pieces.size());
  for (const Piece& p : pieces) {
    std::string name = p.mesh.name.empty() ? base_name : p.mesh.name;
    if (p.material) name = fmt::format("{}_mat{}", name, *p.material);
    names.push_back(std::move(name));
  }
  // The padding of a piece's derived geometry reads the resolution and padding of the texture
  // set it will get (made below, once nothing can fail any more).
  std::vector<std::optional<TextureSet>> padding_sets(pieces.size());
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const std::optional<std::uint8_t>& m = pieces[i].material;
    if (!m || *m >= scene.materials.size()) continue;
    TextureSet& set = padding_sets[i].emplace();
    set.reference_resolution = imported_reference_resolution(scene.materials[*m], scene);
    set.padding = kImportedPadding;
  }
  std::vector<std::optional<Result<LiveMeshSurface, MeshPreparationError>>> results(pieces.size());
  tbb::parallel_for(std::size_t{0}, pieces.size(), [&](std::size_t i) {
    triangulate_polygon_faces(pieces[i].mesh);
    results[i].emplace(surface_from_mesh(std::move(pieces[i].mesh), padding_sets[i] ? &*padding_sets[i] : nullptr));
  });
  std::vector<Converted> converted;
  converted.reserve(pieces.size());
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    std::string& name = names[i];
    Result<LiveMeshSurface, MeshPreparationError>& made = *results[i];
    if (!made) {
      MeshPreparationError error = made.error();
      error.mesh_name = name;
      return Err{std::move(error)};
    }
    converted.push_back({std::move(name), std::move(made).value(), pieces[i].material});
  }
  pieces.clear();
  results.clear();

  for (Converted& c : converted) {
    LiveMeshSurface surface = std::move(c.surface);
    surface.record.name = c.name;
    if (c.material && *c.material < scene.materials.size()) {
      const IrMaterial& material = scene.materials[*c.material];
      document.texture_sets.push_back(imported_texture_set(c.name, material, scene, document.domains));
      surface.record.texture_set_idx = document.texture_sets.size() - 1;
      if (const LoadedImage* image = scene_texture(scene, material.normal_texture)) {
        print_line("Using normal map texture index {}", *material.normal_texture);
        surface.record.normal_map = normal_map_from_image(*image);
        if (!surface.record.normal_map)
          eprint_line("Normal map texture index {} is incomplete; the surface has no normal map",
                      *material.normal_texture);
      }
    }
    document.surfaces.push_back(std::move(surface));
    print_line("  Added surface '{}' with material {}", c.name, debug_optional(c.material));
  }

  // The new surfaces are up to date already; surfaces the document had may not be.
  for (LiveMeshSurface& s : document.surfaces) compute_expand_geometry(s, document.texture_sets, true);
  compute_expand_geometry(document.placeholder, document.texture_sets, false);

  if (!document.active_surface_idx && !document.surfaces.empty()) document.active_surface_idx = 0;
  return {};
}

}  // namespace

Result<void, MeshPreparationError> import_scene_into_surfaces(SurfaceImportTarget document, IrScene scene) {
  if (scene.meshes.empty()) return {};
  auto prepared = take_prepared_ir_mesh(scene);
  return import_prepared_mesh(document, std::move(prepared), scene);
}

Result<void, MeshPreparationError> import_kept_scene_into_surfaces(SurfaceImportTarget document,
                                                                   const IrScene& scene) {
  if (scene.meshes.empty()) return {};
  return import_prepared_mesh(document, prepare_ir_mesh(scene), scene);
}

}  // namespace orvel::model
