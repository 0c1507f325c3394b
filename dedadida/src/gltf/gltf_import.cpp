#include "dedadida/gltf_import.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <span>
#include <utility>

#include "base/console.h"
#include "dedadida/import_budget.h"
#include "gltf/gltf_internal.h"
#include "scene/fresh_arrays.h"
#include "scene/scene_file_read.h"

namespace orvel {

namespace {

// Per-corner and per-vertex bytes of a primitive's mesh, as counted against the budget.
std::uint64_t mesh_bytes(const IrMesh& m) {
  return m.positions.size() * sizeof(Vec3) + m.indices.size() * sizeof(std::uint64_t) +
         m.face_sizes.size() * sizeof(std::uint16_t) + (m.colors ? m.colors->size() * sizeof(Vec4) : 0) +
         (m.materials ? m.materials->size() : 0) + (m.uvs ? m.uvs->size() * sizeof(Vec2) : 0) +
         (m.normals ? m.normals->size() * sizeof(Vec3) : 0) + (m.tangents ? m.tangents->size() * sizeof(Vec4) : 0);
}

// A primitive's per-vertex values awaiting expansion: a copy of their own, or the bytes a GLB
// stores them in when those may be worked on (a copy would only be written, backed and read
// once more).
template <class T>
struct PendingValues {
  ApartVector<T> own;
  std::span<T> in_file;

  std::span<T> values() { return in_file.empty() ? std::span<T>(own) : in_file; }
  bool empty() const { return own.empty() && in_file.empty(); }
  std::span<const std::uint8_t> file_bytes() const {
    return {reinterpret_cast<const std::uint8_t*>(in_file.data()), in_file.size_bytes()};
  }
  // Gives the values a copy of their own.
  void copy_out() {
    if (in_file.empty()) return;
    own.assign(in_file.begin(), in_file.end());
    in_file = {};
  }
};

// Hands back the pages that lie wholly in the given bytes of the file.
using HandBack = std::function<void(std::span<const std::uint8_t>)>;

// Per-vertex attributes that become per-corner ones once the rest of the file's bytes are
// released, so the file and the larger per-corner arrays are not held at once. Their memory is
// counted already. Copies live apart from the heap: freed beside the larger arrays, they would
// leave holes.
struct PendingCorners {
  PendingValues<Vec3> normals;
  PendingValues<Vec2> uvs;
  PendingValues<Vec4> tangents;

  // The bytes the per-corner arrays will take for `corners` corners.
  std::uint64_t corner_bytes(std::size_t corners) const {
    return corners * ((normals.empty() ? 0 : sizeof(Vec3)) + (uvs.empty() ? 0 : sizeof(Vec2)) +
                      (tangents.empty() ? 0 : sizeof(Vec4)));
  }
};

// Each corner takes its vertex's value; an index past the attribute's end takes the default.
// `adjust` maps a vertex's value to the corner's: applied to each vertex once (and to the
// default) rather than to each of its corners, with the same result. The values are adjusted
// where they are when this is their last use, and released once expanded.
template <class T, class Adjust>
std::vector<T> per_corner(std::span<const std::uint64_t> indices, PendingValues<T>& values, bool last, T fallback,
                          Adjust adjust, const HandBack& hand_back) {
  ApartVector<T> copy;
  std::span<T> adjusted = values.values();
  if (!last) {
    copy.assign(adjusted.begin(), adjusted.end());
    adjusted = copy;
  }
  for (T& v : adjusted) v = adjust(v);
  const T missing = adjust(fallback);
  std::vector<T> out;
  const T* from = adjusted.data();
  const std::size_t n = adjusted.size();
  append_made(out, indices.size(), [&](std::size_t c) {
    const std::uint64_t v = indices[c];
    return v < n ? from[v] : missing;
  });
  if (last) {
    values.own = ApartVector<T>();  // "= {}" would only clear it, keeping its memory
    if (!values.in_file.empty()) hand_back(values.file_bytes());
    values.in_file = {};
  }
  return out;
}

// The inverse-transpose of the upper-left 3x3 block: its cofactors over its determinant.
std::array<float, 9> normal_matrix(const Mat4& w) {
  const float a = w.at(0, 0), b = w.at(0, 1), c = w.at(0, 2);
  const float d = w.at(1, 0), e = w.at(1, 1), f = w.at(1, 2);
  const float g = w.at(2, 0), h = w.at(2, 1), i = w.at(2, 2);
  const float c00 = e * i - f * h, c01 = -(d * i - f * g), c02 = d * h - e * g;
  const float c10 = -(b * i - c * h), c11 = a * i - c * g, c12 = -(a * h - b * g);
  const float c20 = b * f - c * e, c21 = -(a * f - c * d), c22 = a * e - b * d;
  const float det = a * c00 + b * c01 + c * c02;
  return {c00 / det, c01 / det, c02 / det, c10 / det, c11 / det, c12 / det, c20 / det, c21 / det, c22 / det};
}

Vec3 apply3(const std::array<float, 9>& m, Vec3 v) {
  return {m[0] * v.x + m[1] * v.y + m[2] * v.z, m[3] * v.x + m[4] * v.y + m[5] * v.z,
          m[6] * v.x + m[7] * v.y + m[8] * v.z};
}

// Fills the mesh's per-corner attributes from the pending per-vertex ones, placed by `world`
// when given: directions go through the normal matrix and are normalised. With `last`, the
// pending arrays are used up.
void expand_pending(IrMesh& mesh, PendingCorners& pending, const Mat4* world, bool last, const HandBack& hand_back) {
  std::optional<std::array<float, 9>> n;
  if (world) n = normal_matrix(*world);
  const bool flipped = !pending.uvs.empty();
  // The handedness follows the flipped v.
  const float sign = flipped ? -1.0f : 1.0f;
  const std::span<const std::uint64_t> indices = mesh.indices;
  const auto normals = [&] {
    if (pending.normals.empty()) return;
    mesh.normals = per_corner(indices, pending.normals, last, Vec3{0, 1, 0},
                              [&n](Vec3 v) { return n ? normalize_or_zero(apply3(*n, v)) : v; }, hand_back);
  };
  const auto uvs = [&] {
    if (!flipped) return;
    mesh.uvs = per_corner(indices, pending.uvs, last, Vec2{0, 0}, [](Vec2 uv) { return Vec2{uv.x, 1.0f - uv.y}; }, hand_back);
  };
  const auto tangents = [&] {
    if (pending.tangents.empty()) return;
    mesh.tangents = per_corner(indices, pending.tangents, last, Vec4{1, 0, 0, 1}, [&n, sign](Vec4 t) {
      if (!n) return Vec4{t.x, t.y, t.z, sign * t.w};
      const Vec3 v = normalize_or_zero(apply3(*n, t.xyz()));
      return Vec4{v.x, v.y, v.z, sign * t.w};
    }, hand_back);
  };
  // One array at a time, each vertex array released once expanded, the UVs (the smallest vertex
  // array) last: side by side, every vertex and corner array would be held at once, a higher peak.
  normals();
  tangents();
  uvs();
}

// The primitive's mesh, or none when the primitive is skipped (or the budget refused it). Its
// per-corner attributes are left in `pending`.
std::optional<IrMesh> read_primitive(const Json& document, const Json& primitive, ByteSpan block,
                                     std::span<std::uint8_t> writable, bool geometry_only, ImportBudget& budget,
                                     PendingCorners& pending) {
  const std::uint64_t mode = json_index(json_member(primitive, "mode")).value_or(4);
  if (!gltf_mode_has_triangles(mode)) return std::nullopt;
  std::optional<std::uint64_t> material;
  if (!geometry_only) material = json_index(json_member(primitive, "material"));

  const Json& attributes = json_member(primitive, "attributes");
  const Json& accessors = json_member(document, "accessors");
  const Json& views = json_member(document, "bufferViews");
  auto position_ref = json_index(json_member(attributes, "POSITION"));
  if (!position_ref) return std::nullopt;
  IrMesh mesh;
  mesh.positions = read_gltf_vec3_accessor(accessors, views, block, *position_ref, &budget);
  if (mesh.positions.empty()) return std::nullopt;
  const std::size_t n = mesh.positions.size();

  if (auto ref = json_index(json_member(primitive, "indices"))) {
    mesh.indices = read_gltf_indices(accessors, views, block, *ref, &budget);
  } else {
    if (!budget.charge(n, sizeof(std::uint64_t), "a glTF primitive")) return std::nullopt;
    mesh.indices.reserve(n);
    for (std::size_t i = 0; i < n; ++i) mesh.indices.push_back(i);
  }
  if (mode != 4) {
    const std::uint64_t k = mesh.indices.size();
    if (!budget.charge(k < 3 ? 0 : 3 * (k - 2), sizeof(std::uint64_t), "a glTF strip or fan")) return std::nullopt;
    mesh.indices = gltf_triangle_list(mode, mesh.indices);
  }
  const std::size_t corners = mesh.indices.size();

  // Per-vertex attributes become per-corner ones later, each written once.
  auto charge_corners = [&](std::size_t bytes_per_corner) {
    return budget.charge(corners, bytes_per_corner, "a glTF primitive");
  };
  // Values the writable block stores as they are read stay there; others are read into a copy.
  const auto pend = [&]<class T>(const char* name, PendingValues<T>& to, const auto& read) {
    auto ref = json_index(json_member(attributes, name));
    if (!ref) return;
    if (auto run = writable.empty() ? std::nullopt : find_gltf_float_run(accessors, views, block, *ref, sizeof(T) / 4)) {
      std::uint8_t* const at = writable.data() + run->offset;
      if (reinterpret_cast<std::uintptr_t>(at) % alignof(T) == 0) {
        if (charge_corners(sizeof(T))) to.in_file = {reinterpret_cast<T*>(at), static_cast<std::size_t>(run->count)};
        return;
      }
    }
    auto values = read(*ref);
    if (!values.empty() && charge_corners(sizeof(T))) to.own = std::move(values);
  };
  pend("NORMAL", pending.normals, [&](std::uint64_t ref) {
    return read_gltf_vec3_accessor<ApartVector<Vec3>>(accessors, views, block, ref, &budget);
  });
  pend("TEXCOORD_0", pending.uvs, [&](std::uint64_t ref) {
    return read_gltf_texcoords<ApartVector<Vec2>>(accessors, views, block, ref, &budget);
  });
  pend("TANGENT", pending.tangents, [&](std::uint64_t ref) {
    return read_gltf_tangents<ApartVector<Vec4>>(accessors, views, block, ref, &budget);
  });
  if (auto ref = json_index(json_member(attributes, "COLOR_0"))) {
    auto colors = read_gltf_colors(accessors, views, block, *ref, &budget);
    if (!colors.empty() && budget.charge(n, sizeof(Vec4), "a glTF primitive")) {
      std::vector<Vec4> per_vertex(n, Vec4{1, 1, 1, 1});
      std::copy_n(colors.begin(), std::min(n, colors.size()), per_vertex.begin());
      mesh.colors = std::move(per_vertex);
    }
  }
  const std::size_t faces = corners / 3;
  if (!budget.charge(faces, sizeof(std::uint16_t) + 1, "a glTF primitive")) return std::nullopt;
  // The per-face field holds 0-255; a larger index is left out rather than wrapped onto
  // another material.
  if (material && *material <= 0xFF) {
    mesh.materials = std::vector<std::uint8_t>(faces, static_cast<std::uint8_t>(*material));
  }
  reserve_fresh(mesh.face_sizes, faces);
  mesh.face_sizes.assign(faces, 3);
  if (budget.exceeded()) return std::nullopt;
  return mesh;
}

// Positions placed by `world`; the per-corner directions are placed as they are expanded.
void place(IrMesh& mesh, const Mat4& world) {
  for (Vec3& p : mesh.positions) p = world.transform_point(p);
}

std::vector<GltfNode> read_nodes(const Json& nodes) {
  std::vector<GltfNode> out;
  out.reserve(nodes.size());
  for (const Json& node : nodes) {
    GltfNode n;
    const Json& name = json_member(node, "name");
    if (name.is_string()) n.name = name.get<std::string>();
    n.mesh = json_index(json_member(node, "mesh"));
    const Json& children = json_member(node, "children");
    if (children.is_array()) {
      for (const Json& child : children) {
        if (auto c = json_index(child)) n.children.push_back(*c);
      }
    }
    n.local = gltf_node_local_matrix(node);
    out.push_back(std::move(n));
  }
  return out;
}

std::vector<std::uint64_t> find_roots(const Json& document, std::size_t node_count) {
  const std::uint64_t s = json_index(json_member(document, "scene")).value_or(0);
  const Json& scenes = json_member(document, "scenes");
  std::vector<std::uint64_t> roots;
  if (scenes.is_array() && s < scenes.size()) {
    const Json& listed = json_member(scenes[s], "nodes");
    if (listed.is_array()) {
      for (const Json& entry : listed) {
        if (auto i = json_index(entry); i && *i < node_count) roots.push_back(*i);
      }
    }
  }
  if (roots.empty()) {
    for (std::size_t i = 0; i < node_count; ++i) roots.push_back(i);
  }
  return roots;
}

}  // namespace

std::vector<std::uint64_t> gltf_triangle_list(std::uint64_t mode, const std::vector<std::uint64_t>& corners) {
  std::vector<std::uint64_t> out;
  if (corners.size() < 3) return out;
  const std::size_t triangles = corners.size() - 2;
  out.reserve(3 * triangles);
  for (std::size_t i = 0; i < triangles; ++i) {
    if (mode == 6) {
      out.insert(out.end(), {corners[i + 1], corners[i + 2], corners[0]});
    } else if (i % 2 == 0) {
      out.insert(out.end(), {corners[i], corners[i + 1], corners[i + 2]});
    } else {
      out.insert(out.end(), {corners[i], corners[i + 2], corners[i + 1]});
    }
  }
  return out;
}

Mat4 mat4_multiply(const Mat4& a, const Mat4& b) {
  Mat4 r;
  for (int col = 0; col < 4; ++col) {
    for (int row = 0; row < 4; ++row) {
      float s = 0;
      for (int k = 0; k < 4; ++k) s += a.at(row, k) * b.at(k, col);
      r.m[col * 4 + row] = s;
    }
  }
  return r;
}

Mat4 gltf_node_local_matrix(const Json& node) {
  const Mat4 identity = Mat4::identity();
  const Json& matrix = json_member(node, "matrix");
  if (matrix.is_array() && matrix.size() >= 16) {
    Mat4 m;
    for (int i = 0; i < 16; ++i) m.m[i] = json_float(matrix[i]).value_or(identity.m[i]);
    return m;
  }
  auto components = [&](const char* key, std::size_t needed, std::array<float, 4> fallback) {
    const Json& v = json_member(node, key);
    if (v.is_array() && v.size() >= needed) {
      for (std::size_t i = 0; i < needed; ++i) fallback[i] = json_float(v[i]).value_or(fallback[i]);
    }
    return fallback;
  };
  const auto t = components("translation", 3, {0, 0, 0, 0});
  const auto q = components("rotation", 4, {0, 0, 0, 1});
  const auto s = components("scale", 3, {1, 1, 1, 0});
  const float x = q[0], y = q[1], z = q[2], w = q[3];
  // The quaternion is used as given, not normalised.
  const float r[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)},
                         {2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)},
                         {2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)}};
  Mat4 m;
  for (int col = 0; col < 3; ++col) {
    for (int row = 0; row < 3; ++row) m.m[col * 4 + row] = r[row][col] * s[col];
    m.m[col * 4 + 3] = 0;
  }
  m.m[12] = t[0];
  m.m[13] = t[1];
  m.m[14] = t[2];
  m.m[15] = 1;
  return m;
}

void compute_gltf_world_transforms(std::uint64_t root, const Mat4& parent, const std::vector<GltfNode>& nodes,
                                   std::vector<Mat4>& world, std::vector<bool>& visited) {
  // Children are pushed in reverse so they are visited in order, each subtree before the next.
  std::vector<std::pair<std::uint64_t, Mat4>> stack{{root, parent}};
  while (!stack.empty()) {
    auto [index, above] = stack.back();
    stack.pop_back();
    if (index >= nodes.size() || visited[index]) continue;
    visited[index] = true;
    world[index] = mat4_multiply(above, nodes[index].local);
    const auto& children = nodes[index].children;
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.emplace_back(*it, world[index]);
  }
}

Result<IrScene, SceneIoError> import_gltf_bytes(ByteSpan data, const PersistentFile& file, bool geometry_only,
                                                const std::function<void()>& release_data,
                                                const GltfDataAccess* access) {
  ImportBudget budget(data.size());
  auto input = read_gltf_container(data);
  if (!input.ok()) return Err{std::move(input.error())};
  Json& document = input->document;
  if (auto r = check_gltf_asset_version(document); !r.ok()) return Err{r.error()};
  if (auto names = find_unsupported_gltf_extensions(document, geometry_only)) {
    return Err{SceneIoError::unsupported_gltf_extensions(std::move(*names))};
  }

  GltfBlock block;
  std::span<std::uint8_t> writable;  // the block, when its bytes may be worked on
  if (input->is_glb) {
    block.bytes = input->binary;
    if (access != nullptr && access->writable.data() == data.data() && access->writable.size() == data.size() &&
        !block.bytes.empty()) {
      writable = access->writable.subspan(static_cast<std::size_t>(block.bytes.data() - data.data()), block.bytes.size());
    }
  } else {
    auto assembled = assemble_gltf_buffers(document, file, geometry_only, &budget);
    if (!assembled.ok()) return Err{std::move(assembled.error())};
    block = std::move(*assembled);
    block.bytes = block.owned;
  }

  IrScene scene;
  scene.name = file.file_stem();
  // Meshes, remembering which scene meshes each glTF mesh produced.
  const Json& meshes = json_member(document, "meshes");
  std::vector<std::vector<std::size_t>> produced;
  std::vector<PendingCorners> pending;  // per scene mesh
  std::size_t skipped_points_and_lines = 0;
  if (meshes.is_array()) {
    produced.resize(meshes.size());
    for (std::size_t m = 0; m < meshes.size(); ++m) {
      const Json& mesh = meshes[m];
      const Json& name = json_member(mesh, "name");
      const std::string mesh_name = name.is_string() ? name.get<std::string>() : fmt::format("mesh_{}", m);
      const Json& primitives = json_member(mesh, "primitives");
      if (!primitives.is_array()) continue;
      for (const Json& primitive : primitives) {
        if (auto mode = json_index(json_member(primitive, "mode")); mode && *mode < 4) ++skipped_points_and_lines;
        PendingCorners corners;
        auto ir = read_primitive(document, primitive, block.bytes, writable, geometry_only, budget, corners);
        if (budget.exceeded()) return Err{budget.error()};
        if (!ir) continue;
        ir->name = mesh_name;
        produced[m].push_back(scene.meshes.size());
        scene.meshes.push_back(std::move(*ir));
        pending.push_back(std::move(corners));
      }
    }
  }
  // Values kept in the file are adjusted in place and their pages handed back once expanded:
  // any that share bytes with others (two primitives reading one accessor) are copied out.
  std::vector<std::span<const std::uint8_t>> kept;
  if (!writable.empty()) {
    std::vector<std::pair<std::span<const std::uint8_t>, std::function<void()>>> in_file;
    const auto add = [&](auto& values) {
      if (!values.in_file.empty()) in_file.emplace_back(values.file_bytes(), [&values] { values.copy_out(); });
    };
    for (PendingCorners& p : pending) add(p.normals), add(p.uvs), add(p.tangents);
    std::sort(in_file.begin(), in_file.end(), [](const auto& a, const auto& b) { return std::less<>()(a.first.data(), b.first.data()); });
    std::vector<bool> shared(in_file.size(), false);
    for (std::size_t i = 0; i < in_file.size(); ++i) {
      const std::uint8_t* const end = in_file[i].first.data() + in_file[i].first.size();
      for (std::size_t j = i + 1; j < in_file.size() && in_file[j].first.data() < end; ++j) shared[i] = shared[j] = true;
    }
    for (std::size_t i = 0; i < in_file.size(); ++i) {
      if (shared[i]) {
        in_file[i].second();
      } else {
        kept.push_back(in_file[i].first);
      }
    }
  }
  const HandBack hand_back = [&](std::span<const std::uint8_t> bytes) {
    access->release_part(static_cast<std::size_t>(bytes.data() - data.data()), bytes.size());
  };
  // The geometry is read before the images, so that the file's bytes go as soon as the last
  // image is decoded: held beside all the pixels and the textures made from them, they would set
  // the import's peak.
  bool released = false;
  const auto release_file = [&] {
    if (std::exchange(released, true)) return;
    block = {};
    if (kept.empty()) {
      if (release_data) release_data();
      return;
    }
    // All but the pages of the values kept in it.
    std::size_t from = 0;
    for (const auto& bytes : kept) {
      const auto at = static_cast<std::size_t>(bytes.data() - data.data());
      access->release_part(from, at - from);
      from = at + bytes.size();
    }
    access->release_part(from, data.size() - from);
  };
  if (!geometry_only) {
    auto materials = import_gltf_materials(document, block.bytes, file, &budget, &scene.left_out, release_file);
    if (!materials.ok()) return Err{std::move(materials.error())};
    scene.materials = std::move(materials->materials);
    scene.textures = std::move(materials->textures);
  }
  release_file();
  // Unplaced meshes keep their attributes as the file gives them.
  auto expand_all = [&] {
    for (std::size_t i = 0; i < scene.meshes.size(); ++i) expand_pending(scene.meshes[i], pending[i], nullptr, true, hand_back);
    pending = {};
  };
  if (skipped_points_and_lines != 0) {
    eprint_line("Warning: glTF file '{}': {} point and line primitives were skipped; only triangles are imported",
                file.file_name(), skipped_points_and_lines);
  }
  // A file with nothing to paint is refused rather than opened as an empty scene.
  const bool cut_short = input->binary_cut_short;
  auto checked = [cut_short](IrScene&& result) -> SceneImportResult {
    for (const IrMesh& mesh : result.meshes) {
      if (!mesh.face_sizes.empty()) return std::move(result);
    }
    // The triangles were in the part of the file that is missing.
    if (cut_short) return Err{SceneIoError::invalid_gltf(std::string(kGltfTruncatedLead) + "its binary chunk is cut short")};
    return Err{SceneIoError::no_triangles("the glTF file holds no triangles")};
  };

  const Json& node_array = json_member(document, "nodes");
  if (!node_array.is_array()) {
    expand_all();
    return checked(std::move(scene));
  }
  if (!budget.charge(node_array.size(), sizeof(GltfNode) + sizeof(Mat4) + 1, "the glTF nodes")) {
    return Err{budget.error()};
  }
  const std::vector<GltfNode> nodes = read_nodes(node_array);
  std::vector<Mat4> world(nodes.size(), Mat4::identity());
  std::vector<bool> visited(nodes.size(), false);
  for (std::uint64_t root : find_roots(document, nodes.size())) {
    compute_gltf_world_transforms(root, Mat4::identity(), nodes, world, visited);
  }

  // Instancing: one copy per placement, the last placement taking the mesh itself. All
  // the copies are counted before the first is made.
  std::vector<std::size_t> placements(scene.meshes.size(), 0);
  std::size_t total = 0;
  for (const GltfNode& node : nodes) {
    if (!node.mesh || *node.mesh >= produced.size()) continue;
    for (std::size_t r : produced[*node.mesh]) ++placements[r], ++total;
  }
  if (total == 0) {
    expand_all();
    return checked(std::move(scene));
  }
  for (std::size_t r = 0; r < scene.meshes.size(); ++r) {
    const IrMesh& mesh = scene.meshes[r];
    if (placements[r] > 1 &&
        !budget.charge(placements[r] - 1, mesh_bytes(mesh) + pending[r].corner_bytes(mesh.indices.size()),
                       fmt::format("{} placements of mesh '{}'", placements[r], scene.meshes[r].name))) {
      return Err{budget.error()};
    }
  }
  std::vector<IrMesh> placed;
  placed.reserve(total);
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const GltfNode& node = nodes[i];
    if (!node.mesh || *node.mesh >= produced.size()) continue;
    for (std::size_t r : produced[*node.mesh]) {
      const bool last = --placements[r] == 0;
      IrMesh instance = last ? std::move(scene.meshes[r]) : scene.meshes[r];
      if (node.name) instance.name = *node.name;
      place(instance, world[i]);
      expand_pending(instance, pending[r], &world[i], last, hand_back);
      placed.push_back(std::move(instance));
    }
  }
  scene.meshes = std::move(placed);
  return checked(std::move(scene));
}

SceneImportResult import_gltf_scene(const PersistentFile& file, bool geometry_only) {
  auto data = read_scene_file_apart(file);
  if (!data) return Err{std::move(data.error())};
  const GltfDataAccess access{data->writable(),
                              [&](std::size_t offset, std::size_t length) { data->release_part(offset, length); }};
  return import_gltf_bytes(data->bytes(), file, geometry_only, [&] { *data = SceneFileBytes{}; }, &access);
}

}  // namespace orvel
