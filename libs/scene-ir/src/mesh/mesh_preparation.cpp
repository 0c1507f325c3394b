#include "scene-ir/mesh_preparation.h"

#include <algorithm>

#include "base/console.h"
#include "base/huge_pages.h"
#include "base/rounding.h"
#include "scene-ir/face_repair.h"

namespace orvel {

namespace {

using Tag = MeshPreparationErrorKind::Tag;

// The faces one placement occupies in the merged mesh, to name a failing face.
struct MeshPart {
  uint64_t first_face = 0;
  uint64_t end_face = 0;
  const std::string* name = nullptr;
  uint64_t dropped = 0;  // degenerate faces left out
};

// A contour that doubles back on itself without enclosing anything (a spike) loses only its
// own face: one stray face must not refuse a whole scene.
bool is_degenerate_face(const MeshPreparationErrorKind& error) {
  return error.tag == Tag::Contour && error.contour.kind == ContourError::Kind::NoFilledInterior;
}

struct Placement {
  uint64_t mesh = 0;
  const Mat4* transform = nullptr;
};

MeshPreparationError invalid_arrays(const std::string& name) {
  return MeshPreparationError{name, std::nullopt, MeshPreparationErrorKind{Tag::InvalidMeshArrays, {}}};
}

bool positions_finite(const std::vector<Vec3>& positions, size_t from = 0) {
  for (size_t i = from; i < positions.size(); ++i)
    if (!positions[i].is_finite()) return false;
  return true;
}

// Appends `source` to `target`, keeping the merged array absent or complete: `merged_count` entries
// already exist in the merged mesh, `added` come with the placed mesh.
template <class T>
void merge_optional(std::optional<std::vector<T>>& target, const std::optional<std::vector<T>>& source,
                    size_t merged_count, size_t added, const T& fill) {
  if (!target && !source) return;
  if (!target) target.emplace(merged_count, fill);
  if (source)
    target->insert(target->end(), source->begin(), source->end());
  else
    target->resize(target->size() + added, fill);
}

void append_mesh(IrMesh& merged, const IrMesh& mesh) {
  const size_t vertices = merged.positions.size(), corners = merged.indices.size(), faces = merged.face_sizes.size();
  merged.positions.insert(merged.positions.end(), mesh.positions.begin(), mesh.positions.end());
  merged.indices.reserve(corners + mesh.indices.size());
  for (uint64_t index : mesh.indices) merged.indices.push_back(index + vertices);
  merged.face_sizes.insert(merged.face_sizes.end(), mesh.face_sizes.begin(), mesh.face_sizes.end());
  merge_optional(merged.colors, mesh.colors, vertices, mesh.positions.size(), Vec4{0, 0, 0, 0});
  merge_optional(merged.uvs, mesh.uvs, corners, mesh.indices.size(), Vec2{0, 0});
  merge_optional(merged.normals, mesh.normals, corners, mesh.indices.size(), Vec3{0, 0, 0});
  merge_optional(merged.tangents, mesh.tangents, corners, mesh.indices.size(), Vec4{1, 0, 0, 1});
  merge_optional(merged.materials, mesh.materials, faces, mesh.face_sizes.size(), uint8_t{0});
}

void transform_added(IrMesh& merged, const Mat4& m, size_t first_vertex, size_t first_corner) {
  for (size_t i = first_vertex; i < merged.positions.size(); ++i)
    merged.positions[i] = m.transform_point(merged.positions[i]);
  if (merged.normals)
    for (size_t i = first_corner; i < merged.normals->size(); ++i)
      (*merged.normals)[i] = normalize_or_zero(m.transform_vector((*merged.normals)[i]));
  if (merged.tangents)
    for (size_t i = first_corner; i < merged.tangents->size(); ++i) {
      Vec4& t = (*merged.tangents)[i];
      const Vec3 d = normalize_or_zero(m.transform_vector(t.xyz()));
      t = Vec4{d.x, d.y, d.z, t.w};
    }
}

bool placed_once(const std::vector<Placement>& placements, uint64_t mesh) {
  return std::count_if(placements.begin(), placements.end(), [&](const Placement& p) { return p.mesh == mesh; }) == 1;
}

int64_t weld_coordinate(float c) { return round_to<int64_t>(c * 1e9f); }

// Welding: each vertex's key is its coordinates (and colour channels) times 10^9 in f32, rounded
// half away from zero and saturated to i64. Slot is the table's index type.
template <class Slot>
void weld(IrMesh& mesh) {
  const size_t vertices = mesh.positions.size();
  const bool with_colors = mesh.colors.has_value();
  const size_t stride = with_colors ? 7 : 3;
  constexpr Slot kFree = ~Slot{0};
  constexpr uint64_t kUnset = ~uint64_t{0};
  // The tables are read at random: on huge pages their lookups miss the TLB far less.
  std::vector<uint64_t> remap;
  reserve_fresh(remap, vertices);
  remap.assign(vertices, kUnset);

  size_t capacity = 16;
  while (capacity < vertices * 2) capacity *= 2;
  std::vector<Slot> slots;
  reserve_fresh(slots, capacity);
  slots.assign(capacity, kFree);
  // Sized for the most there can be: regrowing would copy them and fault their pages one at a time.
  std::vector<int64_t> keys;  // `stride` values per new vertex
  std::vector<Vec3> positions;
  std::vector<Vec4> colors;
  reserve_claimed(keys, vertices * stride);
  reserve_claimed(positions, vertices);
  if (with_colors) reserve_claimed(colors, vertices);
  int64_t key[7];
  const auto key_hash = [&](uint64_t v, int64_t* out) {
    const Vec3 p = mesh.positions[v];
    out[0] = weld_coordinate(p.x), out[1] = weld_coordinate(p.y), out[2] = weld_coordinate(p.z);
    if (with_colors) {
      const Vec4 c = (*mesh.colors)[v];
      out[3] = weld_coordinate(c.x), out[4] = weld_coordinate(c.y);
      out[5] = weld_coordinate(c.z), out[6] = weld_coordinate(c.w);
    }
    uint64_t h = 0x243F6A8885A308D3ull;
    for (size_t i = 0; i < stride; ++i) {
      h ^= static_cast<uint64_t>(out[i]) + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
      h *= 0xBF58476D1CE4E5B9ull;
    }
    return h ^ (h >> 31);
  };

  // The table is far larger than the cache and read at random: the slot of a corner a little
  // ahead whose vertex has no place yet is fetched early, so the misses overlap instead of
  // stalling in turn.
  constexpr size_t kAhead = 16;
  const size_t corners = mesh.indices.size();
  const auto fetch_ahead = [&](size_t c) {
    const uint64_t v = mesh.indices[c];
    if (remap[v] != kUnset) return;
    int64_t k[7];
    __builtin_prefetch(slots.data() + (key_hash(v, k) & (capacity - 1)));
  };
  for (size_t c = 0; c < std::min(kAhead, corners); ++c) fetch_ahead(c);

  for (size_t c = 0; c < corners; ++c) {
    if (c + kAhead < corners) fetch_ahead(c + kAhead);
    uint64_t& index = mesh.indices[c];
    const uint64_t v = index;
    if (remap[v] == kUnset) {
      const Vec3 p = mesh.positions[v];
      const uint64_t h = key_hash(v, key);
      size_t slot = h & (capacity - 1);
      const auto same_key = [&](Slot held) {
        const int64_t* k = keys.data() + held * stride;
        for (size_t i = 0; i < stride; ++i)
          if (k[i] != key[i]) return false;
        return true;
      };
      while (slots[slot] != kFree && !same_key(slots[slot])) slot = (slot + 1) & (capacity - 1);
      if (slots[slot] == kFree) {
        slots[slot] = static_cast<Slot>(positions.size());
        keys.insert(keys.end(), key, key + stride);
        positions.push_back(p);
        if (with_colors) colors.push_back((*mesh.colors)[v]);
      }
      remap[v] = slots[slot];
    }
    index = remap[v];
  }
  mesh.positions = std::move(positions);
  if (with_colors) mesh.colors = std::move(colors);
}

}  // namespace

void deduplicate_vertices(IrMesh& mesh) {
  if (mesh.positions.size() < 0xFFFFFFFFu)
    weld<uint32_t>(mesh);
  else
    weld<uint64_t>(mesh);
}

namespace {

// Moves the arrays of `from` into `to`, leaving the name where it is.
void take_arrays(IrMesh& to, IrMesh& from) {
  to.name = from.name;
  to.positions = std::move(from.positions);
  to.indices = std::move(from.indices);
  to.face_sizes = std::move(from.face_sizes);
  to.colors = std::move(from.colors);
  to.uvs = std::move(from.uvs);
  to.normals = std::move(from.normals);
  to.tangents = std::move(from.tangents);
  to.materials = std::move(from.materials);
  from.positions.clear();
  from.indices.clear();
  from.face_sizes.clear();
  for (auto* a : {&from.colors, &from.tangents}) a->reset();
  from.uvs.reset();
  from.normals.reset();
  from.materials.reset();
}

// With `owner` (the scene itself), the first placement's arrays are taken instead of copied
// when that mesh is placed only once.
Result<IrMesh, MeshPreparationError> prepare(const IrScene& scene, IrScene* owner) {
  if (scene.meshes.empty()) return Err{invalid_arrays(scene.name)};

  // Placements: every mesh with its first node (or untransformed), then every further instance.
  constexpr uint64_t kNoNode = ~uint64_t{0};
  static const Mat4 kIdentity = Mat4::identity();
  std::vector<uint64_t> first_node(scene.meshes.size(), kNoNode);
  for (size_t i = 0; i < scene.nodes.size(); ++i) {
    const IrNode& node = scene.nodes[i];
    if (node.mesh >= scene.meshes.size()) return Err{invalid_arrays(node.name)};
    if (first_node[node.mesh] == kNoNode) first_node[node.mesh] = i;
  }
  std::vector<Placement> placements;
  placements.reserve(std::max(scene.meshes.size(), scene.nodes.size()));
  for (size_t m = 0; m < scene.meshes.size(); ++m)
    placements.push_back({m, first_node[m] == kNoNode ? &kIdentity : &scene.nodes[first_node[m]].transform});
  for (size_t i = 0; i < scene.nodes.size(); ++i)
    if (first_node[scene.nodes[i].mesh] != i) placements.push_back({scene.nodes[i].mesh, &scene.nodes[i].transform});

  IrMesh merged;
  std::vector<MeshPart> parts;
  parts.reserve(placements.size());
  for (size_t p = 0; p < placements.size(); ++p) {
    const IrMesh& mesh = scene.meshes[placements[p].mesh];
    const Mat4& transform = *placements[p].transform;
    if (!IrMesh::is_valid(mesh) || !positions_finite(mesh.positions) || !transform.is_finite())
      return Err{invalid_arrays(mesh.name)};
    const uint64_t first_face = merged.face_sizes.size();
    parts.push_back({first_face, first_face + mesh.face_sizes.size(), &mesh.name});
    const size_t first_vertex = merged.positions.size(), first_corner = merged.indices.size();
    if (p == 0 && owner && placed_once(placements, placements[p].mesh))
      take_arrays(merged, owner->meshes[placements[p].mesh]);
    else if (p == 0)
      merged = mesh;
    else
      append_mesh(merged, mesh);
    if (!transform.is_identity()) {
      transform_added(merged, transform, first_vertex, first_corner);
      if (!positions_finite(merged.positions, first_vertex)) return Err{invalid_arrays(*parts.back().name)};
    }
  }

  deduplicate_vertices(merged);

  // While every face stays as it is (the usual case) nothing is written: the repaired arrays are
  // only made, from the faces passed so far, at the first face that changes.
  RepairedFaces out = RepairedFaces::matching(merged);
  bool unchanged = true;
  const auto start_copy = [&](uint64_t faces, uint64_t corners) {
    unchanged = false;
    const auto copy = [](auto& to, const auto& from, uint64_t reserve, uint64_t count) {
      reserve_claimed(to, reserve);  // repaired faces may have fewer corners, never more
      to.insert(to.end(), from.begin(), from.begin() + static_cast<std::ptrdiff_t>(count));
    };
    copy(out.indices, merged.indices, merged.indices.size(), corners);
    copy(out.face_sizes, merged.face_sizes, merged.face_sizes.size(), faces);
    if (out.uvs) copy(*out.uvs, *merged.uvs, merged.indices.size(), corners);
    if (out.normals) copy(*out.normals, *merged.normals, merged.indices.size(), corners);
    if (out.tangents) copy(*out.tangents, *merged.tangents, merged.indices.size(), corners);
    if (out.materials) copy(*out.materials, *merged.materials, merged.face_sizes.size(), faces);
  };
  FaceRepairState state;
  state.faces.reserve(merged.face_sizes.size());
  uint64_t first = 0;
  size_t part = 0;  // the part holding face f; faces run through them in order
  // While faces are kept as they are, the set's slot of a face a little ahead is fetched early.
  constexpr uint64_t kAhead = 16;
  uint64_t ahead_face = 0, ahead_first = 0;
  for (uint64_t f = 0; f < merged.face_sizes.size(); ++f) {
    const uint64_t count = merged.face_sizes[f];
    while (f >= parts[part].end_face) ++part;
    if (unchanged) {
      for (; ahead_face < merged.face_sizes.size() && ahead_face <= f + kAhead; ++ahead_face) {
        if (ahead_face > f) prefetch_triangle(merged, ahead_first, merged.face_sizes[ahead_face], state.faces);
        ahead_first += merged.face_sizes[ahead_face];
      }
      const std::optional<bool> kept = keep_triangle_as_is(merged, first, count, state.faces);
      if (kept && *kept) {
        first += count;
        continue;
      }
      start_copy(f, first);
      if (kept) {  // a repeated face: dropped
        first += count;
        continue;
      }
    }
    auto repaired = repair_face(merged, f, first, count, out, state);
    if (!repaired) {
      if (!is_degenerate_face(repaired.error()))
        return Err{MeshPreparationError{*parts[part].name, f - parts[part].first_face, repaired.error()}};
      ++parts[part].dropped;
    }
    first += count;
  }
  for (const MeshPart& p : parts)
    if (p.dropped != 0) eprint_line("Mesh '{}': {} degenerate faces dropped", *p.name, p.dropped);

  if (unchanged) return merged;
  merged.indices = std::move(out.indices);
  merged.face_sizes = std::move(out.face_sizes);
  merged.uvs = std::move(out.uvs);
  merged.normals = std::move(out.normals);
  merged.tangents = std::move(out.tangents);
  merged.materials = std::move(out.materials);
  return merged;
}

}  // namespace

Result<IrMesh, MeshPreparationError> prepare_ir_mesh(const IrScene& scene) { return prepare(scene, nullptr); }

Result<IrMesh, MeshPreparationError> take_prepared_ir_mesh(IrScene& scene) { return prepare(scene, &scene); }

}  // namespace orvel
