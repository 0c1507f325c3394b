/*
 * Converts a triangle list to a halfedge mesh and back. Building first resolves connectivity, then
 * adds the vertices, then the faces with their corner data, and marks the seams last, since those
 * depend on the finished uvs. Converting back walks the faces and writes out each corner's data,
 * with substitutes where a normal or the corner frames are missing.
 */
#include "emesh-uv/topology_mesh.h"

#include "base/console.h"
#include "base/huge_pages.h"
#include "emesh-uv/uv_seams.h"
#include "emesh/mesh_connectivity.h"

namespace orvel {

namespace {

// 2^-23: below this squared length a corner normal counts as missing.
constexpr float kMinNormalLengthSquared = 1.1920929e-7f;

Vec3 to_vec3(const std::array<float, 3>& v) { return {v[0], v[1], v[2]}; }
Vec2 to_vec2(const std::array<float, 2>& v) { return {v[0], v[1]}; }
Vec4 to_vec4(const std::array<float, 4>& v) { return {v[0], v[1], v[2], v[3]}; }

}  // namespace

TopologyMesh build_topology_mesh(const TriangleMeshView& source, bool corner_frames) {
  TopologyMesh out;
  if (!corner_frames) out.mesh = HalfedgeMesh::without_corner_frames();
  const auto& positions = source.positions;
  const auto& indices = source.indices;
  // One or two leftover indices are dropped: 8 indices give 2 triangles.
  const uint64_t triangles = indices.size() / 3;

  Result<MeshConnectivity, ConnectivityError> split =
      validate_mesh_connectivity(positions.size(), triangles * 3, triangles, indices);
  // On this failure the caller gets a result without vertices or faces, and the reason goes to
  // standard error.
  if (!split) {
    eprint_line("[TopologyMesh] cannot build topology mesh: {}",
                connectivity_error_text(split.error()));
    return out;
  }
  const MeshConnectivity& connectivity = *split;

  HalfedgeMesh& mesh = out.mesh;
  mesh.reserve(positions.size() + connectivity.duplicated_vertices.size(), triangles);
  reserve_claimed(out.face_source_triangles, triangles);  // a refused triangle has none
  reserve_fresh(out.positions, positions.size() + connectivity.duplicated_vertices.size());
  // Mesh vertices and positions are added in step, so one index serves both. Duplicates must
  // follow the source vertices: with 4 of those, the first duplicate is vertex 4.
  for (const std::array<float, 3>& p : positions) {
    mesh.add_vertex();
    out.positions.push_back(to_vec3(p));
  }
  for (uint64_t s : connectivity.duplicated_vertices) {
    mesh.add_vertex();
    out.positions.push_back(to_vec3(positions[s]));
  }

  for (uint64_t k = 0; k < triangles; ++k) {
    // These are the vertices after splitting, which may be duplicates, so they can differ from the
    // source indices.
    const uint32_t* corner_vertex = connectivity.corner_vertices.data() + 3 * k;
    Result<uint32_t, TopologyError> face =
        mesh.add_triangle(corner_vertex[0], corner_vertex[1], corner_vertex[2]);
    if (!face) {
      eprint_line("[TopologyMesh] skipped source triangle {} while building topology mesh: {}", k,
                  topology_error_name(face.error()));
      continue;
    }
    // Refused triangles never get here, so entries stay aligned with faces: if triangle 1 of 3 is
    // refused, the list is 0, 2.
    out.face_source_triangles.push_back(static_cast<uint32_t>(k));
    // A face just added is a closed loop of three halfedges.
    uint32_t h = mesh.face_halfedge(*face);
    for (int step = 0; step < 3; ++step, h = mesh.next(h)) {
      for (uint64_t j = 0; j < 3; ++j) {
        // Corners are matched by vertex, so it does not matter at which corner the face's loop
        // starts. Corner j = 1 of triangle 2 reads source corner 7.
        if (mesh.to(h) != corner_vertex[j]) continue;
        const uint64_t c = 3 * k + j;
        if (c < source.uvs.size()) mesh.uvs[h] = to_vec2(source.uvs[c]);
        if (corner_frames && c < source.normals.size()) mesh.normals[h] = to_vec3(source.normals[c]);
        if (corner_frames && c < source.tangents.size()) mesh.tangents[h] = to_vec4(source.tangents[c]);
        break;
      }
    }
  }

  // The distance pass writes every edge's seam byte, zeros included, while the winding pass only
  // adds seams; in the other order the winding seams would be erased.
  mark_uv_seams_by_distance(mesh);
  mark_uv_seams_by_winding(mesh);
  return out;
}

TriangleArrays TopologyMesh::to_triangle_mesh() && {
  TriangleArrays result;
  result.positions.reserve(positions.size());
  for (Vec3 p : positions) result.positions.push_back({p.x, p.y, p.z});

  std::vector<uint32_t>& indices = result.indices;
  std::vector<std::array<float, 2>>& uvs = result.uvs;
  std::vector<std::array<float, 3>>& normals = result.normals;
  std::vector<std::array<float, 4>>& tangents = result.tangents;
  auto position = [&](uint32_t v) { return v < positions.size() ? positions[v] : Vec3{}; };
  const bool frames = mesh.has_corner_frames();
  for (uint32_t f = 0; f < mesh.face_count(); ++f) {
    const std::optional<std::array<uint32_t, 3>> loop = triangle_halfedges(mesh, f);
    // A face that is not a triangle is left out, so the result can hold fewer triangles than the
    // mesh has faces.
    if (!loop) continue;
    const uint32_t t0 = mesh.to((*loop)[0]), t1 = mesh.to((*loop)[1]), t2 = mesh.to((*loop)[2]);
    const Vec3 face_normal =
        normalize_or_zero((position(t1) - position(t0)).cross(position(t2) - position(t0)));
    for (uint32_t h : *loop) {
      indices.push_back(mesh.to(h));
      const Vec2 uv = mesh.uvs[h];
      const Vec3 corner_normal = frames ? mesh.normals[h] : Vec3{};
      // A kept normal is passed on unnormalised; the threshold is a length of about 0.000345. A
      // NaN length fails the comparison and also takes the face normal.
      const Vec3 n = corner_normal.length_squared() > kMinNormalLengthSquared ? corner_normal : face_normal;
      const Vec4 t = frames ? mesh.tangents[h] : Vec4{1, 0, 0, 1};
      uvs.push_back({uv.x, uv.y});
      normals.push_back({n.x, n.y, n.z});
      tangents.push_back({t.x, t.y, t.z, t.w});
    }
  }
  // All three members are emptied together, so the consumed object holds no positions or source
  // numbers for faces that are gone.
  mesh = HalfedgeMesh{};
  positions.clear();
  face_source_triangles.clear();
  return result;
}

}  // namespace orvel
