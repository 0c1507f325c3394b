#include "scene-ir/tangents.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <random>

#include "mesh_helpers.h"
#include "scene-ir/normals.h"

namespace orvel {
namespace {

using testing::make_mesh;

void expect_near(Vec4 got, Vec4 want, float tolerance = 1e-6f) {
  EXPECT_NEAR(got.x, want.x, tolerance);
  EXPECT_NEAR(got.y, want.y, tolerance);
  EXPECT_NEAR(got.z, want.z, tolerance);
  EXPECT_EQ(got.w, want.w);
}

IrMesh triangle(std::vector<Vec2> uvs, bool with_normals = true) {
  IrMesh mesh = make_mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2}, {3});
  mesh.uvs = std::move(uvs);
  if (with_normals) mesh.normals = std::vector<Vec3>(3, Vec3{0, 0, 1});
  return mesh;
}

TEST(Tangents, TriangleGetsTheTextureDirectionAndItsHandedness) {
  struct Case {
    std::vector<Vec2> uvs;
    bool normals;
    Vec4 expected;
  };
  const Case cases[] = {
      {{{0, 0}, {1, 0}, {0, 1}}, true, {1, 0, 0, 1}},
      {{{0, 0}, {-1, 0}, {0, 1}}, true, {-1, 0, 0, -1}},  // mirrored in u
      {{{0, 0}, {1, 0}, {0, 1}}, false, {1, 0, 0, 1}},    // flat normal of the face instead
      {{{0, 0}, {0, 1}, {-1, 0}}, true, {0, -1, 0, 1}},   // u runs along -y
  };
  for (const Case& c : cases) {
    std::optional<std::vector<Vec4>> tangents = generate_tangents(triangle(c.uvs, c.normals));
    ASSERT_TRUE(tangents);
    ASSERT_EQ(tangents->size(), 3u);
    for (Vec4 t : *tangents) expect_near(t, c.expected);
  }
}

TEST(Tangents, FaceLayoutDecidesWhetherThereIsAnArray) {
  EXPECT_EQ(generate_tangents(IrMesh{}), std::vector<Vec4>{});
  EXPECT_FALSE(generate_tangents(make_mesh(std::vector<Vec3>(7), {0, 1, 2, 3, 4, 5, 6}, {})));
  EXPECT_FALSE(generate_tangents(make_mesh(std::vector<Vec3>(5), {0, 1, 2, 3, 4}, {3, 2})));
  EXPECT_FALSE(generate_tangents(make_mesh(std::vector<Vec3>(5), {0, 1, 2, 3, 4}, {3, 3})));
  // Without face sizes, six corners are two triangles.
  IrMesh two = make_mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2, 0, 1, 2}, {});
  two.uvs = std::vector<Vec2>{{0, 0}, {1, 0}, {0, 1}, {0, 0}, {1, 0}, {0, 1}};
  std::optional<std::vector<Vec4>> tangents = generate_tangents(two);
  ASSERT_TRUE(tangents);
  for (Vec4 t : *tangents) expect_near(t, {1, 0, 0, 1});
}

TEST(Tangents, FacesOfFiveCornersKeepTheDefault) {
  // A pentagon beside a triangle: the pentagon is not processed, the triangle is.
  IrMesh mesh = make_mesh(
      {{0, 0, 0}, {1, 0, 0}, {2, 1, 0}, {1, 2, 0}, {0, 1, 0}, {0, 5, 0}, {1, 5, 0}, {0, 6, 0}},
      {0, 1, 2, 3, 4, 5, 6, 7}, {5, 3});
  mesh.uvs = std::vector<Vec2>{{0, 0}, {0, 1}, {1, 1}, {1, 2}, {2, 0}, {0, 0}, {0, 1}, {-1, 0}};
  std::optional<std::vector<Vec4>> tangents = generate_tangents(mesh);
  ASSERT_TRUE(tangents);
  for (size_t c = 0; c < 5; ++c) EXPECT_EQ((*tangents)[c], (Vec4{1, 0, 0, 1}));
  for (size_t c = 5; c < 8; ++c) expect_near((*tangents)[c], {0, -1, 0, 1});
}

TEST(Tangents, QuadWithPlanarMappingGetsOneTangent) {
  IrMesh mesh = make_mesh({{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {0, 1, 0}}, {0, 1, 2, 3}, {4});
  mesh.uvs = std::vector<Vec2>{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  generate_missing_normals(mesh);
  std::optional<std::vector<Vec4>> tangents = generate_tangents(mesh);
  ASSERT_TRUE(tangents);
  for (Vec4 t : *tangents) expect_near(t, {1, 0, 0, 1});
}

TEST(Tangents, MirroredIslandsKeepSeparateSpacesAtSharedCorners) {
  // Two triangles meet along x = 0; the left one's texture is the right one's mirror image, so
  // the corners on the shared edge weld but belong to groups of opposite orientation.
  IrMesh mesh =
      make_mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}}, {0, 1, 2, 0, 2, 3}, {3, 3});
  mesh.uvs = std::vector<Vec2>{{0, 0}, {1, 0}, {0, 1}, {0, 0}, {0, 1}, {1, 0}};
  mesh.normals = std::vector<Vec3>(6, Vec3{0, 0, 1});
  std::optional<std::vector<Vec4>> tangents = generate_tangents(mesh);
  ASSERT_TRUE(tangents);
  for (size_t c = 0; c < 3; ++c) expect_near((*tangents)[c], {1, 0, 0, 1});
  for (size_t c = 3; c < 6; ++c) expect_near((*tangents)[c], {-1, 0, 0, -1});
}

// A cube of six quads with smooth normals: the four sides share one band of texture (u around
// the cube, v up), top and bottom have their own planar maps.
IrMesh smooth_cube() {
  IrMesh mesh;
  for (int i = 0; i < 8; ++i)
    mesh.positions.push_back({float(i & 1), float((i >> 1) & 1), float((i >> 2) & 1)});
  // Corner rings (counter-clockwise seen from outside) with their uvs.
  const std::vector<std::pair<std::array<uint64_t, 4>, std::array<Vec2, 4>>> faces = {
      {{0, 1, 5, 4}, {Vec2{0, 0}, {1, 0}, {1, 1}, {0, 1}}},  // y = 0
      {{1, 3, 7, 5}, {Vec2{1, 0}, {2, 0}, {2, 1}, {1, 1}}},  // x = 1
      {{3, 2, 6, 7}, {Vec2{2, 0}, {3, 0}, {3, 1}, {2, 1}}},  // y = 1
      {{2, 0, 4, 6}, {Vec2{3, 0}, {4, 0}, {4, 1}, {3, 1}}},  // x = 0
      {{4, 5, 7, 6}, {Vec2{0, 2}, {1, 2}, {1, 3}, {0, 3}}},  // z = 1
      {{0, 2, 3, 1}, {Vec2{1, 4}, {1, 5}, {0, 5}, {0, 4}}},  // z = 0, seen from below
  };
  mesh.uvs.emplace();
  for (const auto& [ring, uvs] : faces) {
    mesh.face_sizes.push_back(4);
    for (int k = 0; k < 4; ++k) {
      mesh.indices.push_back(ring[k]);
      mesh.uvs->push_back(uvs[k]);
    }
  }
  generate_missing_normals(mesh);
  return mesh;
}

TEST(Tangents, SmoothCubeGivesConsistentSharedTangents) {
  IrMesh mesh = smooth_cube();
  std::optional<std::vector<Vec4>> tangents = generate_tangents(mesh);
  ASSERT_TRUE(tangents);
  ASSERT_EQ(tangents->size(), 24u);
  // Corners that are the same vertex with the same normal and uv share one tangent exactly.
  std::map<std::tuple<uint64_t, float, float>, Vec4> shared;
  size_t shared_uses = 0;
  for (size_t c = 0; c < 24; ++c) {
    const Vec4 t = (*tangents)[c];
    const Vec3 n = (*mesh.normals)[c];
    EXPECT_EQ(t.w, 1.0f) << c;
    EXPECT_NEAR(t.xyz().length_squared(), 1.0f, 1e-5f) << c;
    EXPECT_NEAR(t.xyz().dot(n), 0.0f, 1e-5f) << c;
    auto [it, inserted] =
        shared.try_emplace({mesh.indices[c], (*mesh.uvs)[c].x, (*mesh.uvs)[c].y}, t);
    if (!inserted) {
      ++shared_uses;
      EXPECT_EQ(it->second, t) << c;
    }
  }
  EXPECT_EQ(shared_uses, 6u);  // the band's three inner vertical edges
  // Around the band the tangent follows u: on the y = 0 side it leans towards +x.
  EXPECT_GT((*tangents)[0].x, 0.5f);
  EXPECT_LT((*tangents)[9].x, -0.5f);  // on the y = 1 side u grows towards -x
}

TEST(Tangents, LatitudeLongitudeSphereFollowsTheLongitude) {
  // A band of the unit sphere between the polar caps, quads with u = longitude, v = latitude and
  // the exact normals: every tangent lies close to the direction of growing longitude.
  constexpr int kAround = 32, kRings = 12;
  constexpr float kPi = 3.14159265f;
  IrMesh mesh;
  mesh.uvs.emplace();
  mesh.normals.emplace();
  auto point = [&](int i, int j) {
    const float phi = 2 * kPi * float(i) / kAround;
    const float theta = -0.4f * kPi + 0.8f * kPi * float(j) / kRings;
    return Vec3{std::cos(theta) * std::cos(phi), std::cos(theta) * std::sin(phi), std::sin(theta)};
  };
  for (int j = 0; j <= kRings; ++j)
    for (int i = 0; i <= kAround; ++i) mesh.positions.push_back(point(i, j));
  auto id = [](int i, int j) { return uint64_t(j * (kAround + 1) + i); };
  for (int j = 0; j < kRings; ++j)
    for (int i = 0; i < kAround; ++i) {
      mesh.face_sizes.push_back(4);
      for (auto [di, dj] : {std::pair{0, 0}, {1, 0}, {1, 1}, {0, 1}}) {
        mesh.indices.push_back(id(i + di, j + dj));
        mesh.uvs->push_back({float(i + di) / kAround, float(j + dj) / kRings});
        mesh.normals->push_back(point(i + di, j + dj));
      }
    }
  std::optional<std::vector<Vec4>> tangents = generate_tangents(mesh);
  ASSERT_TRUE(tangents);
  for (size_t c = 0; c < mesh.corner_count(); ++c) {
    const Vec3 p = mesh.positions[mesh.indices[c]];
    const Vec3 along = normalize_or_zero(Vec3{-p.y, p.x, 0});
    EXPECT_GT((*tangents)[c].xyz().dot(along), 0.99f) << c;
    EXPECT_EQ((*tangents)[c].w, 1.0f) << c;
  }
}

TEST(Tangents, DegenerateInputGivesAnswersNotCrashes) {
  // No uvs at all: every texture area is zero, so no corner gets a tangent space.
  IrMesh flat = smooth_cube();
  flat.uvs.reset();
  std::optional<std::vector<Vec4>> none = generate_tangents(flat);
  ASSERT_TRUE(none);
  for (Vec4 t : *none) EXPECT_EQ(t, (Vec4{0, 0, 0, 0}));

  // Random soups with repeated positions, collapsed uvs, NaN and out-of-range indices.
  std::mt19937 rng(3);
  std::uniform_int_distribution<int> pick(0, 5), size(3, 5);
  const float nan = std::nanf("");
  for (int round = 0; round < 200; ++round) {
    IrMesh mesh;
    for (int i = 0; i < 6; ++i)
      mesh.positions.push_back({float(pick(rng)), float(pick(rng) % 2), 0});
    if (round % 7 == 0) mesh.positions[0].x = nan;
    mesh.uvs.emplace();
    mesh.normals.emplace();
    for (int f = 0; f < 12; ++f) {
      const int n = size(rng);
      mesh.face_sizes.push_back(uint16_t(n));
      for (int k = 0; k < n; ++k) {
        mesh.indices.push_back(round % 5 == 0 && k == 0 ? 99 : uint64_t(pick(rng)));
        mesh.uvs->push_back(round % 3 == 0 ? Vec2{}
                                           : Vec2{float(pick(rng) % 3), float(pick(rng) % 2)});
        mesh.normals->push_back(round % 4 == 0 ? Vec3{} : Vec3{0, 0, 1});
      }
    }
    std::optional<std::vector<Vec4>> tangents = generate_tangents(mesh);
    ASSERT_TRUE(tangents);
    ASSERT_EQ(tangents->size(), mesh.corner_count());
    for (Vec4 t : *tangents) EXPECT_TRUE(t.w == 1 || t.w == -1 || (t.w == 0 && t.xyz() == Vec3{}));
  }
}

// Triangle meshes take a path of their own (tangents written in place, a welding table sized
// from the vertex count); it must answer exactly as the per-corner geometry path does, including
// degenerate triangles, NaN, mirrored and collapsed uvs, shared and non-manifold edges.
TEST(Tangents, TriangleMeshesMatchThePerCornerPathBitForBit) {
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> pick(0, 7);
  const float nan = std::nanf("");
  for (int round = 0; round < 300; ++round) {
    IrMesh mesh;
    const int vertices = 4 + round % 9;
    for (int i = 0; i < vertices; ++i) mesh.positions.push_back({float(pick(rng)), float(pick(rng) % 3), 0});
    if (round % 11 == 0) mesh.positions[1].y = nan;
    mesh.uvs.emplace();
    if (round % 2 == 0) mesh.normals.emplace();
    const int triangles = 3 + round % 40;
    for (int t = 0; t < triangles; ++t) {
      if (round % 3 != 0) mesh.face_sizes.push_back(3);  // else: no sizes, all triangles
      for (int k = 0; k < 3; ++k) {
        mesh.indices.push_back(uint64_t(pick(rng)) % uint64_t(vertices));
        const Vec2 uv{float(pick(rng) % 3), float(pick(rng) % 2)};
        mesh.uvs->push_back(round % 5 == 0 ? Vec2{} : (round % 4 == 1 ? Vec2{-uv.x, uv.y} : uv));
        if (mesh.normals) mesh.normals->push_back(round % 6 == 0 ? Vec3{} : Vec3{0, 0, 1});
      }
    }
    const std::optional<std::vector<Vec4>> direct = generate_tangents(mesh);
    ASSERT_TRUE(direct);

    // The same corners as TangentGeometry: flat normals where the mesh has none.
    TangentGeometry g;
    std::vector<Vec4> expected(mesh.corner_count(), Vec4{1, 0, 0, 1});
    for (size_t f = 0; f < mesh.corner_count() / 3; ++f) {
      g.face_sizes.push_back(3);
      g.face_starts.push_back(3 * f);
      const Vec3 p0 = mesh.positions[mesh.indices[3 * f]];
      const Vec3 flat = normalize_or_zero((mesh.positions[mesh.indices[3 * f + 1]] - p0)
                                              .cross(mesh.positions[mesh.indices[3 * f + 2]] - p0));
      for (size_t c = 3 * f; c < 3 * f + 3; ++c) {
        g.positions.push_back(mesh.positions[mesh.indices[c]]);
        g.normals.push_back(mesh.normals ? (*mesh.normals)[c] : flat);
        g.uvs.push_back((*mesh.uvs)[c]);
      }
    }
    generate_tangent_spaces(g, [&](size_t face, size_t corner, std::optional<TangentSpace> space) {
      const Vec3 t = space ? space->tangent : Vec3{};
      expected[3 * face + corner] = space ? Vec4{t.x, t.y, t.z, space->orientation_preserving ? 1.0f : -1.0f}
                                          : Vec4{0, 0, 0, 0};
    });
    ASSERT_EQ(direct->size(), expected.size());
    for (size_t c = 0; c < expected.size(); ++c) {
      const Vec4 a = (*direct)[c], b = expected[c];
      EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << "round " << round << " corner " << c;
    }

    std::vector<std::array<float, 4>> into{{9, 9, 9, 9}};
    ASSERT_TRUE(generate_tangents_into(mesh, into));
    ASSERT_EQ(into.size(), expected.size());
    EXPECT_EQ(std::memcmp(into.data(), expected.data(), expected.size() * sizeof(Vec4)), 0) << round;
  }
  std::vector<std::array<float, 4>> kept{{9, 9, 9, 9}};
  EXPECT_FALSE(generate_tangents_into(make_mesh(std::vector<Vec3>(5), {0, 1, 2, 3, 4}, {3, 2}), kept));
  EXPECT_EQ(kept.size(), 1u);  // an invalid layout leaves the array alone
}

}  // namespace
}  // namespace orvel
