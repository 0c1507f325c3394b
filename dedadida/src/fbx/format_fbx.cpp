#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_invoke.h>
#include <tbb/parallel_reduce.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <unordered_map>

#include "base/console.h"
#include "base/utf8.h"
#include "dedadida/fbx/fbx_import.h"
#include "dedadida/import_budget.h"
#include "scene/fresh_arrays.h"
#include "scene/scene_file_read.h"

namespace orvel {

namespace {

using fbx::MapSlot;

template <std::size_t N>
bool attribute_ok(const std::optional<fbx::CornerAttribute<N>>& a, std::uint64_t corner) {
  if (!a) return true;
  return corner < a->indices.size() && a->indices[corner] < a->values.size();
}

template <std::size_t N>
const std::array<double, N>& at(const fbx::CornerAttribute<N>& a, std::uint64_t corner) {
  return a.values[a.indices[corner]];
}

struct UvChoice {
  const std::optional<fbx::CornerAttribute<2>>* uv;
  const std::optional<fbx::CornerAttribute<3>>* tangent;
  const std::optional<fbx::CornerAttribute<3>>* bitangent;
};

// The UV set named by the first texture (in material and slot order) that names one or
// carries a UV transform.
void requested_uv_set(const fbx::Node& node, const std::vector<std::size_t>& in_use,
                      std::optional<std::string>& set, bool& transform) {
  for (std::size_t mi : in_use) {
    const fbx::Material& m = *node.materials[mi];
    for (std::size_t s = 0; s < fbx::kMapSlotCount; ++s) {
      const fbx::MaterialMap& map = m.map(static_cast<MapSlot>(s));
      if (!map.usable() || !map.texture) continue;
      std::vector<const fbx::Texture*> files = map.texture->file_textures;
      if (files.empty()) files.push_back(map.texture);
      for (const fbx::Texture* t : files) {
        if (!t->uv_set.empty() || t->has_uv_transform) {
          if (!t->uv_set.empty()) set = t->uv_set;
          transform = t->has_uv_transform;
          return;
        }
      }
    }
  }
}

// +0 counts as positive and -0 as negative.
float sign_of(double v) {
  if (std::isnan(v)) return std::nanf("");
  return std::signbit(v) ? -1.0f : 1.0f;
}

Vec3 v3(const std::array<double, 3>& a) {
  return {static_cast<float>(a[0]), static_cast<float>(a[1]), static_cast<float>(a[2])};
}

// Logs a refusal and gives it as the error, its reason being the log line's text.
template <class... Args>
SceneIoError refuse(fmt::format_string<Args...> format, Args&&... args) {
  const std::string reason = fmt::format(format, std::forward<Args>(args)...);
  eprint_line("[dedadida::fbx] {}", reason);
  return SceneIoError::invalid_fbx(reason);
}

// Frees an array of the parsed mesh once it is converted, when the mesh has no instance left
// to convert: the parsed scene and the meshes made of it are then not all alive at once.
template <class T>
void drop(const T& value, bool spent) {
  if (spent) const_cast<T&>(value) = T();
}

template <std::size_t N>
void drop(const std::optional<fbx::CornerAttribute<N>>& a, bool spent) {
  if (spent) const_cast<std::optional<fbx::CornerAttribute<N>>&>(a).reset();
}

// Checks and converts one mesh instance; an error ends the import. `last` says no other
// instance of the mesh is left, so its arrays may go as they are converted.
Result<IrMesh, SceneIoError> convert_instance(const fbx::Node& node, const std::string& name, bool with_materials,
                                             const FbxImportTables& tables, ImportBudget& budget, bool last) {
  const fbx::Mesh& mesh = *node.mesh;
  std::vector<std::size_t> in_use;
  if (!mesh.face_materials.empty()) {
    // Only positions below the node's material count matter, so a flag per material suffices.
    std::vector<bool> seen(node.materials.size(), false);
    for (std::int64_t v : mesh.face_materials) {
      if (v < 0 || static_cast<std::uint64_t>(v) >= node.materials.size() || seen[static_cast<std::size_t>(v)]) continue;
      seen[static_cast<std::size_t>(v)] = true;
      in_use.push_back(static_cast<std::size_t>(v));
    }
  } else {
    for (std::size_t i = 0; i < node.materials.size(); ++i) in_use.push_back(i);
  }

  std::optional<std::string> requested;
  bool transform = false;
  requested_uv_set(node, in_use, requested, transform);
  UvChoice uv{&mesh.uv, &mesh.tangent, &mesh.bitangent};
  if (requested) {
    const fbx::UvSet* found = nullptr;
    for (const fbx::UvSet& set : mesh.uv_sets) {
      if (set.name == *requested) {
        found = &set;
        break;
      }
    }
    if (found) {
      eprint_line("[dedadida::fbx] Mesh '{}' using requested UV set '{}'", name, *requested);
      uv = {&found->uv, &found->tangent, &found->bitangent};
    } else {
      eprint_line("[dedadida::fbx] Mesh '{}' missing requested UV set '{}', using default UV set", name, *requested);
    }
  }
  // UV values are passed on as read; the transform is only reported.
  if (transform) eprint_line("[dedadida::fbx] Mesh '{}' applying texture UV transform", name);

  // The faces' own checks first, in order; then their corners, side by side, up to the first
  // face that failed its own: the earliest failure in face order is the one reported.
  std::uint64_t total = 0;
  std::size_t face_failed = mesh.faces.size();
  enum class FaceFault { None, TooManyCorners, Range, Overflow } fault = FaceFault::None;
  bool contiguous = true;  // each face's corners right after the previous face's
  for (std::size_t f = 0; f < mesh.faces.size(); ++f) {
    const fbx::Face& face = mesh.faces[f];
    if (face.count >= 65536) fault = FaceFault::TooManyCorners;
    else if (face.first > mesh.corner_vertices.size() || face.count > mesh.corner_vertices.size() - face.first) {
      fault = FaceFault::Range;
    } else if (total + face.count < total) {
      fault = FaceFault::Overflow;
    }
    if (fault != FaceFault::None) {
      face_failed = f;
      break;
    }
    contiguous = contiguous && face.first == total;
    total += face.count;
  }
  auto corner_ok = [&](std::uint64_t c) {
    return mesh.corner_vertices[c] < mesh.control_points.size() && attribute_ok(mesh.normal, c) &&
           attribute_ok(*uv.uv, c) && attribute_ok(*uv.tangent, c) && attribute_ok(*uv.bitangent, c) &&
           attribute_ok(mesh.color, c);
  };
  const std::size_t corner_failed = tbb::parallel_reduce(
      tbb::blocked_range<std::size_t>(0, face_failed, 4096), face_failed,
      [&](const tbb::blocked_range<std::size_t>& r, std::size_t first) {
        for (std::size_t f = r.begin(); f < r.end() && f < first; ++f) {
          const fbx::Face& face = mesh.faces[f];
          for (std::uint64_t k = 0; k < face.count; ++k) {
            if (!corner_ok(face.first + k)) return f;
          }
        }
        return first;
      },
      [](std::size_t a, std::size_t b) { return std::min(a, b); });
  if (corner_failed < face_failed) return Err{refuse("Mesh '{}' contains invalid vertex attribute indices", name)};
  switch (fault) {
    case FaceFault::TooManyCorners: return Err{refuse("Mesh '{}' contains a face with too many vertices", name)};
    case FaceFault::Range: return Err{refuse("Mesh '{}' contains an invalid face index range", name)};
    case FaceFault::Overflow:
      return Err{SceneIoError::invalid_fbx(fmt::format("Mesh '{}' has more corners than can be counted", name))};
    case FaceFault::None: break;
  }

  // Everything this instance will hold, counted before any of it is made.
  const bool with_face_materials = with_materials && !node.materials.empty() && !mesh.face_materials.empty();
  const bool with_tangents = *uv.tangent && *uv.bitangent && mesh.normal;
  const std::uint64_t per_corner = sizeof(std::uint64_t) + (mesh.normal ? sizeof(Vec3) : 0) +
                                   (*uv.uv ? sizeof(Vec2) : 0) + (with_tangents ? sizeof(Vec4) : 0);
  const std::uint64_t per_point = sizeof(Vec3) + (mesh.color ? sizeof(Vec4) : 0);
  const std::uint64_t per_face = sizeof(std::uint16_t) + (with_face_materials ? 1 : 0);
  const std::string what = fmt::format("mesh instance '{}'", name);
  if (!budget.charge(total, per_corner, what) || !budget.charge(mesh.control_points.size(), per_point, what) ||
      !budget.charge(mesh.faces.size(), per_face, what)) {
    return Err{budget.error()};
  }

  IrMesh out;
  out.name = name;
  // Every array is appended to in face order, never sized (and so cleared) first. When the faces
  // run back to back (as the reader makes them) output corner i is parsed corner i.
  auto fill_corners = [&](auto& into, auto&& value) {
    reserve_fresh(into, total);
    if (contiguous) {
      for (std::uint64_t c = 0; c < total; ++c) into.push_back(value(c));
    } else {
      for (const fbx::Face& face : mesh.faces)
        for (std::uint64_t k = 0; k < face.count; ++k) into.push_back(value(face.first + k));
    }
  };
  const std::size_t points = mesh.control_points.size();
  reserve_fresh(out.positions, points);
  for (std::size_t i = 0; i < points; ++i) out.positions.push_back(v3(mesh.control_points[i]));
  drop(mesh.control_points, last);
  reserve_fresh(out.face_sizes, mesh.faces.size());
  for (const fbx::Face& face : mesh.faces) out.face_sizes.push_back(static_cast<std::uint16_t>(face.count));
  auto corners = [&](auto&& fn) {
    for (const fbx::Face& face : mesh.faces)
      for (std::uint64_t k = 0; k < face.count; ++k) fn(face.first + k);
  };
  if (mesh.color) {
    out.colors.emplace(out.positions.size(), Vec4{1, 1, 1, 1});
    corners([&](std::uint64_t c) {
      const auto& col = at(*mesh.color, c);
      const float a = static_cast<float>(col[3]);
      (*out.colors)[mesh.corner_vertices[c]] = {static_cast<float>(col[0]) * a, static_cast<float>(col[1]) * a,
                                                static_cast<float>(col[2]) * a, a};
    });
    drop(mesh.color, last);
  }
  // The per-corner arrays only read the parsed mesh: a large mesh's are written side by side.
  auto indices = [&] { fill_corners(out.indices, [&](std::uint64_t c) { return std::uint64_t{mesh.corner_vertices[c]}; }); };
  auto tangents = [&] {
    if (!with_tangents) return;
    out.tangents.emplace();
    fill_corners(*out.tangents, [&](std::uint64_t c) {
      const auto& t = at(**uv.tangent, c);
      const auto& b = at(**uv.bitangent, c);
      const auto& n = at(*mesh.normal, c);
      const double cx = n[1] * t[2] - n[2] * t[1];
      const double cy = n[2] * t[0] - n[0] * t[2];
      const double cz = n[0] * t[1] - n[1] * t[0];
      const double dot = b[0] * cx + b[1] * cy + b[2] * cz;
      return Vec4{static_cast<float>(t[0]), static_cast<float>(t[1]), static_cast<float>(t[2]), sign_of(dot)};
    });
  };
  auto normals = [&] {
    if (!mesh.normal) return;
    out.normals.emplace();
    fill_corners(*out.normals, [&](std::uint64_t c) { return v3(at(*mesh.normal, c)); });
  };
  auto uvs = [&] {
    if (!*uv.uv) return;
    out.uvs.emplace();
    fill_corners(*out.uvs, [&](std::uint64_t c) {
      const auto& t = at(**uv.uv, c);
      return Vec2{static_cast<float>(t[0]), static_cast<float>(t[1])};
    });
  };
  constexpr std::uint64_t kLarge = std::uint64_t{1} << 20;
  if (total < kLarge) {
    indices();
    drop(mesh.corner_vertices, last);
    tangents();
    normals();
    drop(mesh.normal, last);
    uvs();
  } else {
    tbb::parallel_invoke(indices, tangents, normals, uvs);
    drop(mesh.corner_vertices, last);
    drop(mesh.normal, last);
  }
  if (last) {
    drop(mesh.uv, true);
    drop(mesh.tangent, true);
    drop(mesh.bitangent, true);
    drop(mesh.uv_sets, true);
  }
  if (with_face_materials) {
    out.materials.emplace();
    out.materials->reserve(mesh.faces.size());
    for (std::size_t f = 0; f < mesh.faces.size(); ++f) {
      const std::int64_t pos = f < mesh.face_materials.size() ? mesh.face_materials[f] : -1;
      std::uint8_t value = 0;
      if (pos >= 0 && static_cast<std::uint64_t>(pos) < node.materials.size()) {
        auto it = tables.materials.find(node.materials[static_cast<std::size_t>(pos)]);
        // Indices are one byte wide; a position past 255 falls back to the first material.
        if (it != tables.materials.end() && it->second <= 255) value = static_cast<std::uint8_t>(it->second);
      }
      out.materials->push_back(value);
    }
  }
  if (!IrMesh::is_valid(out)) return Err{refuse("Mesh '{}' produced inconsistent geometry data", name)};
  return out;
}

Mat4 to_mat4(const fbx::Affine& a) {
  Mat4 m = Mat4::identity();
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 3; ++r) m.m[c * 4 + r] = static_cast<float>(a[c][r]);
    m.m[c * 4 + 3] = c == 3 ? 1.0f : 0.0f;
  }
  return m;
}

}  // namespace

Result<IrScene, SceneIoError> import_fbx_scene(const PersistentFile& file, bool geometry_only) {
  auto file_bytes = read_scene_file(file);
  if (!file_bytes) return Err{std::move(file_bytes.error())};
  const FileBytes& bytes = *file_bytes;
  const std::string file_name = file.file_name();
  eprint_line("[dedadida::fbx] Importing '{}' ({} bytes)", file_name, bytes.size());

  ImportBudget budget(bytes.size());
  fbx::LoadOptions options;
  options.load_embedded = !geometry_only;
  options.generate_missing_normals = true;
  options.blender_pbr = true;
  options.budget = &budget;
  auto loaded = fbx::load_scene(bytes, options);
  if (!loaded) {
    eprint_line("[dedadida::fbx] Failed to parse '{}': {}", file_name, loaded.error());
    if (budget.exceeded()) return Err{budget.error()};
    return Err{SceneIoError::invalid_fbx(loaded.error())};
  }
  // The parsed scene is released when `parsed` goes out of scope, on every path.
  const fbx::Scene parsed = std::move(loaded.value());
  eprint_line("[dedadida::fbx] Parsed scene: nodes={}, meshes={}, materials={}, textures={}", parsed.nodes.size(),
              parsed.meshes.size(), parsed.materials.size(), parsed.textures.size());

  IrScene scene;
  scene.name = file.file_stem();
  FbxImportTables tables;
  if (!geometry_only) {
    resolve_fbx_textures(parsed.materials, file, tables, scene.textures, &budget, &scene.left_out);
    if (budget.exceeded()) return Err{budget.error()};
    eprint_line("[dedadida::fbx] Resolved {} unique texture images", scene.textures.size());
    scene.materials = convert_fbx_materials(parsed.materials, tables);
    eprint_line("[dedadida::fbx] Converted {} materials", scene.materials.size());
  } else {
    eprint_line("[dedadida::fbx] Resolved {} unique texture images", 0);
    eprint_line("[dedadida::fbx] Converted {} materials", 0);
  }
  const bool with_materials = !geometry_only && !scene.materials.empty();
  // Every instance is a full copy of its mesh: what all of them need at the least is
  // counted before the first is made, so many placements of one mesh are refused at once.
  {
    ImportBudget estimate = budget;
    for (const fbx::Node& node : parsed.nodes) {
      if (!node.mesh) continue;
      const fbx::Mesh& m = *node.mesh;
      if (!estimate.charge(m.corner_count, sizeof(std::uint64_t) + (m.normal ? sizeof(Vec3) : 0), "mesh instances") ||
          !estimate.charge(m.control_points.size(), sizeof(Vec3), "mesh instances")) {
        return Err{estimate.error()};
      }
    }
  }
  // The instances of each mesh still to convert.
  std::unordered_map<const fbx::Mesh*, std::size_t> instances;
  for (const fbx::Node& node : parsed.nodes) {
    if (node.mesh) ++instances[node.mesh];
  }
  for (const fbx::Node& node : parsed.nodes) {
    if (!node.mesh) continue;
    const std::string name = node.name.empty() ? node.mesh->name : node.name;
    const bool last = --instances[node.mesh] == 0;
    auto mesh = convert_instance(node, name, with_materials, tables, budget, last);
    if (!mesh) return Err{std::move(mesh.error())};
    IrNode ir_node;
    ir_node.transform = to_mat4(node.geometry_to_world);
    ir_node.mesh = scene.meshes.size();
    ir_node.name = name;
    scene.meshes.push_back(std::move(mesh.value()));
    scene.nodes.push_back(std::move(ir_node));
  }
  eprint_line("[dedadida::fbx] Converted {} mesh instances", scene.nodes.size());
  return scene;
}

}  // namespace orvel
